// instance_block.h: creating, setting up and saving a document's Proc.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

namespace kx {

// A new zero-filled Proc in a locked host block, or null.
Proc* AllocProc();
// Unlocks and frees the block through its own handle.
void FreeProc(Proc& proc);
// Builds the reader over file (null when memory runs out) and puts SODummy
// into every slot that a routine id reaches.
InputBuffer* LocalUp(HostFile* file, Proc& proc);
// Frees a reader and answers the file it was built on (null for none).
HostFile* LocalDown(InputBuffer* reader);
void SetSoRtn(int16_t id, SORtn routine, Proc& proc);
void SetUser(VwUserWord user1, VwUserWord user2, Proc& proc);
void GetData(void* save, const Proc& proc);
void SetData(const void* save, Proc& proc);

}  // namespace kx

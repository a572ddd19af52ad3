// instance_block.cpp: the Proc's life, its routine slots and SaveRecord.
#include "interface/instance_block.h"

#include <cstring>

#include "host/host_memory.h"
#include "host/host_routines.h"
#include "input/input_buffer.h"
#include "interface/proc_layout.h"
#include "interface/routine_slots.h"

namespace kx {

// The routines the filter calls live where their ids lead.
static_assert(SlotOfId(SO_CHAR) == kSlotChar);
static_assert(SlotOfId(SO_BREAK) == kSlotBreak);
static_assert(SlotOfId(SO_SECTION_INFO) == kSlotSectionInfo);
static_assert(SlotOfId(SO_ERROR) == kSlotError);
static_assert(SlotOfId(SO_TAG_BEGIN) == kSlotTagBegin);
static_assert(SlotOfId(SO_TAG_END) == kSlotTagEnd);
static_assert(SlotOfId(SO_LINK_REGISTER) == kSlotLinkRegister);
static_assert(SlotOfId(SO_CHAR_SET) == kSlotCharSet);
static_assert(SlotOfId(SO_TAG_PREPARE) == kSlotTagPrepare);
static_assert(SlotOfId(SO_LINK_ACTION) == kSlotLinkAction);
static_assert(SlotOfId(SO_LINK_DONE) == kSlotLinkDone);

namespace {
SORtn DummyRoutine() { return reinterpret_cast<SORtn>(SODummy); }
}  // namespace

Proc* AllocProc() {
  const SYSHandle handle = MemAlloc(sizeof(Proc));
  if (handle == 0) return nullptr;
  auto* proc = static_cast<Proc*>(MemLock(handle));
  if (proc == nullptr) {  // no address to clear: give the block back
    MemFree(handle);
    return nullptr;
  }
  std::memset(proc, 0, sizeof(Proc));
  proc->selfHandle = handle;
  return proc;  // stays locked until FreeProc
}

void FreeProc(Proc& proc) {
  const SYSHandle handle = proc.selfHandle;
  if (handle == 0) return;
  MemRelease(handle);  // the block is not touched afterwards
}

InputBuffer* LocalUp(HostFile* file, Proc& proc) {
  InputBuffer* reader = BufCreate(file);
  for (int id = 1; id <= kMaxRoutineId; ++id) {
    const int slot = SlotOfId(id);
    if (slot != kNoSlot) proc.soRtns[slot] = DummyRoutine();
  }
  return reader;
}

HostFile* LocalDown(InputBuffer* reader) {
  if (reader == nullptr) return nullptr;
  HostFile* file = reader->file;
  BufRelease(reader);
  return file;  // not closed: it goes back to the host as it came
}

void SetSoRtn(int16_t id, SORtn routine, Proc& proc) {
  const int slot = SlotOfId(id);
  if (slot == kNoSlot) return;
  proc.soRtns[slot] = routine != nullptr ? routine : DummyRoutine();
}

void SetUser(VwUserWord user1, VwUserWord user2, Proc& proc) {
  proc.user1 = user1;
  proc.user2 = user2;
}

void GetData(void* save, const Proc& proc) {
  std::memcpy(save, &proc.save, kSaveRecordBytes);
}

void SetData(const void* save, Proc& proc) {
  std::memcpy(&proc.save, save, kSaveRecordBytes);
}

}  // namespace kx

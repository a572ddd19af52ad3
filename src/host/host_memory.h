// host_memory.h: the host's movable memory blocks.
//
// Long-lived data (the instance block, the font table, code tables) lives in
// host blocks addressed by handles. The filter locks a block as soon as it
// has allocated it and keeps it locked until it frees it, and never resizes
// one (a growing table moves to a new block). The routines come from the
// host libraries the filter is linked against.
#pragma once

#include <cstdint>

#include "kx_swf/host_abi.h"

namespace kx {

inline SYSHandle MemAlloc(uint32_t size) { return SYSNativeAlloc(size); }
inline void* MemLock(SYSHandle handle) { return SYSNativeLock(handle); }
inline void MemUnlock(SYSHandle handle) { (void)SYSNativeUnlock(handle); }
inline void MemFree(SYSHandle handle) { (void)SYSNativeFree(handle); }

// Unlocks and frees a block that the filter holds locked.
inline void MemRelease(SYSHandle handle) {
  MemUnlock(handle);
  MemFree(handle);
}

}  // namespace kx

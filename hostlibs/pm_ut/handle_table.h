// handle_table.h: movable blocks addressed by checked handles.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pm_ut/pm_ut.h"

namespace pmut {

// A handle is (generation << 32) | (index + 1). The generation of an entry
// changes whenever its block is freed or resized, so an old handle no longer
// matches and is refused.
class HandleTable {
 public:
  SYSHandle Alloc(uint32_t size);
  void* Lock(SYSHandle handle);
  int32_t Unlock(SYSHandle handle);
  SYSHandle ReAlloc(SYSHandle handle, uint32_t size);
  int32_t Free(SYSHandle handle);
  int32_t LockCount(SYSHandle handle);
  SYSNativeStats Stats();

 private:
  struct Entry {
    void* data = nullptr;
    uint32_t size = 0;
    uint32_t locks = 0;
    uint32_t generation = 1;
    bool live = false;
  };

  Entry* Find(SYSHandle handle);  // null unless live; mutex held
  SYSHandle HandleOf(uint32_t index) const;

  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> freeIndices_;
  uint64_t liveBytes_ = 0;
  uint64_t peakBytes_ = 0;
  uint64_t liveBlocks_ = 0;
  uint64_t lockedBlocks_ = 0;
};

}  // namespace pmut

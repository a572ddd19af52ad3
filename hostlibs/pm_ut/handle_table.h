// handle_table.h: movable blocks addressed by checked handles.
//
// Written without the C++ runtime (no exceptions, containers or
// std::mutex; the library is linked as C), so that loading libpm_ut.so
// costs a host almost nothing: the table grows with realloc and answers a
// failed growth like a failed allocation.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "pm_ut/pm_ut.h"

namespace pmut {

// A handle is (generation << 32) | (index + 1). The generation of an entry
// changes whenever its block is freed or resized, so an old handle no longer
// matches and is refused.
class HandleTable {
 public:
  constexpr HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  SYSHandle Alloc(uint32_t size);
  void* Lock(SYSHandle handle);
  int32_t Unlock(SYSHandle handle);
  SYSHandle ReAlloc(SYSHandle handle, uint32_t size);
  int32_t Free(SYSHandle handle);
  int32_t LockCount(SYSHandle handle);
  SYSNativeStats Stats();
  // Frees the table's own arrays when no block is live (at unload: a
  // plug-in host that unloads the filter would leak them at every cycle).
  void ReleaseIfEmpty();

 private:
  struct Entry {
    void* data;
    uint32_t size;
    uint32_t locks;
    uint32_t generation;
    bool live;
  };

  // Holds the table's mutex for a scope.
  class Hold {
   public:
    explicit Hold(pthread_mutex_t& mutex) : mutex_(mutex) {
      pthread_mutex_lock(&mutex_);
    }
    ~Hold() { pthread_mutex_unlock(&mutex_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    pthread_mutex_t& mutex_;
  };

  Entry* Find(SYSHandle handle);  // null unless live; mutex held
  SYSHandle HandleOf(uint32_t index) const;
  // An entry for a new block: a freed one, or one more. false when the
  // table cannot grow. Mutex held.
  bool TakeIndex(uint32_t* index);

  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  Entry* entries_ = nullptr;  // entryCount_ of entryCapacity_ used
  uint32_t entryCount_ = 0;
  uint32_t entryCapacity_ = 0;
  uint32_t* freeIndices_ = nullptr;  // freeCount_ of freeCapacity_ used
  uint32_t freeCount_ = 0;
  uint32_t freeCapacity_ = 0;
  uint64_t liveBytes_ = 0;
  uint64_t peakBytes_ = 0;
  uint64_t liveBlocks_ = 0;
  uint64_t lockedBlocks_ = 0;
};

}  // namespace pmut

// handle_table.cpp: the table behind SYSNative*.
#include "pm_ut/handle_table.h"

#include <cstdlib>
#include <cstring>

namespace pmut {

namespace {
// malloc(0) may answer null; every block gets at least one byte so that a
// 0-byte block still has an address of its own.
size_t Bytes(uint32_t size) { return size == 0 ? 1 : size; }
}  // namespace

SYSHandle HandleTable::HandleOf(uint32_t index) const {
  return (uint64_t{entries_[index].generation} << 32) | (uint64_t{index} + 1);
}

HandleTable::Entry* HandleTable::Find(SYSHandle handle) {
  const uint64_t low = handle & 0xFFFFFFFFu;
  if (low == 0 || low > entries_.size()) return nullptr;
  Entry& entry = entries_[low - 1];
  if (!entry.live || entry.generation != (handle >> 32)) return nullptr;
  return &entry;
}

SYSHandle HandleTable::Alloc(uint32_t size) {
  void* data = std::calloc(1, Bytes(size));
  if (data == nullptr) return 0;
  std::lock_guard<std::mutex> hold(mutex_);
  uint32_t index;
  if (!freeIndices_.empty()) {
    index = freeIndices_.back();
    freeIndices_.pop_back();
  } else {
    index = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& entry = entries_[index];
  entry.data = data;
  entry.size = size;
  entry.locks = 0;
  entry.live = true;
  ++liveBlocks_;
  liveBytes_ += size;
  if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
  return HandleOf(index);
}

void* HandleTable::Lock(SYSHandle handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr) return nullptr;
  if (entry->locks++ == 0) ++lockedBlocks_;
  return entry->data;
}

int32_t HandleTable::Unlock(SYSHandle handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->locks == 0) return 1;
  if (--entry->locks == 0) --lockedBlocks_;
  return 0;
}

SYSHandle HandleTable::ReAlloc(SYSHandle handle, uint32_t size) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = Find(handle);
  // A locked block is pinned: its address is in use and it cannot move.
  if (entry == nullptr || entry->locks != 0) return 0;
  void* data = std::realloc(entry->data, Bytes(size));
  if (data == nullptr) return 0;  // the old block stays as it was
  liveBytes_ = liveBytes_ - entry->size + size;
  if (liveBytes_ > peakBytes_) peakBytes_ = liveBytes_;
  entry->data = data;
  entry->size = size;
  ++entry->generation;  // the old handle is no longer live
  return HandleOf(static_cast<uint32_t>(entry - entries_.data()));
}

int32_t HandleTable::Free(SYSHandle handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->locks != 0) return 1;
  std::free(entry->data);
  liveBytes_ -= entry->size;
  --liveBlocks_;
  entry->data = nullptr;
  entry->size = 0;
  entry->live = false;
  ++entry->generation;
  freeIndices_.push_back(static_cast<uint32_t>(entry - entries_.data()));
  return 0;
}

int32_t HandleTable::LockCount(SYSHandle handle) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry* entry = Find(handle);
  return entry == nullptr ? -1 : static_cast<int32_t>(entry->locks);
}

SYSNativeStats HandleTable::Stats() {
  std::lock_guard<std::mutex> hold(mutex_);
  return SYSNativeStats{liveBlocks_, liveBytes_, lockedBlocks_, peakBytes_};
}

}  // namespace pmut

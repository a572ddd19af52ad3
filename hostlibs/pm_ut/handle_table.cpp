// handle_table.cpp: the table behind SYSNative*.
#include "pm_ut/handle_table.h"

#include <cstdint>
#include <cstdlib>

namespace pmut {

namespace {

// malloc(0) may answer null; every block gets at least one byte so that a
// 0-byte block still has an address of its own.
size_t Bytes(uint32_t size) { return size == 0 ? 1 : size; }

// Room for one more item in an array of count of capacity items: doubles
// it (from 16). false, leaving the array as it was, when that fails or
// the count would pass 2^32 - 2 (the highest index a handle can name).
template <typename Item>
bool Reserve(Item*& items, uint32_t count, uint32_t& capacity) {
  if (count < capacity) return true;
  constexpr uint64_t kMost = UINT32_MAX - 1;
  if (count >= kMost) return false;
  uint64_t wanted = capacity == 0 ? 16 : uint64_t{capacity} * 2;
  if (wanted > kMost) wanted = kMost;
  void* grown = std::realloc(items, wanted * sizeof(Item));
  if (grown == nullptr) return false;
  items = static_cast<Item*>(grown);
  capacity = static_cast<uint32_t>(wanted);
  return true;
}

}  // namespace

SYSHandle HandleTable::HandleOf(uint32_t index) const {
  return (uint64_t{entries_[index].generation} << 32) | (uint64_t{index} + 1);
}

HandleTable::Entry* HandleTable::Find(SYSHandle handle) {
  const uint64_t low = handle & 0xFFFFFFFFu;
  if (low == 0 || low > entryCount_) return nullptr;
  Entry& entry = entries_[low - 1];
  if (!entry.live || entry.generation != (handle >> 32)) return nullptr;
  return &entry;
}

bool HandleTable::TakeIndex(uint32_t* index) {
  if (freeCount_ > 0) {
    *index = freeIndices_[--freeCount_];
    return true;
  }
  // The free list must be able to take the entry back when it is freed.
  if (!Reserve(entries_, entryCount_, entryCapacity_) ||
      !Reserve(freeIndices_, entryCount_, freeCapacity_)) {
    return false;
  }
  *index = entryCount_++;
  entries_[*index] = Entry{nullptr, 0, 0, 1, false};
  return true;
}

SYSHandle HandleTable::Alloc(uint32_t size) {
  void* data = std::calloc(1, Bytes(size));
  if (data == nullptr) return 0;
  Hold hold(mutex_);
  uint32_t index;
  if (!TakeIndex(&index)) {
    std::free(data);
    return 0;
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
  Hold hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr) return nullptr;
  if (entry->locks++ == 0) ++lockedBlocks_;
  return entry->data;
}

int32_t HandleTable::Unlock(SYSHandle handle) {
  Hold hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->locks == 0) return 1;
  if (--entry->locks == 0) --lockedBlocks_;
  return 0;
}

SYSHandle HandleTable::ReAlloc(SYSHandle handle, uint32_t size) {
  Hold hold(mutex_);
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
  return HandleOf(static_cast<uint32_t>(entry - entries_));
}

int32_t HandleTable::Free(SYSHandle handle) {
  Hold hold(mutex_);
  Entry* entry = Find(handle);
  if (entry == nullptr || entry->locks != 0) return 1;
  std::free(entry->data);
  liveBytes_ -= entry->size;
  --liveBlocks_;
  entry->data = nullptr;
  entry->size = 0;
  entry->live = false;
  ++entry->generation;
  // Room was reserved when the entry was made: the list holds every entry.
  freeIndices_[freeCount_++] = static_cast<uint32_t>(entry - entries_);
  return 0;
}

int32_t HandleTable::LockCount(SYSHandle handle) {
  Hold hold(mutex_);
  Entry* entry = Find(handle);
  return entry == nullptr ? -1 : static_cast<int32_t>(entry->locks);
}

void HandleTable::ReleaseIfEmpty() {
  Hold hold(mutex_);
  if (liveBlocks_ != 0) return;
  std::free(entries_);
  std::free(freeIndices_);
  entries_ = nullptr;
  freeIndices_ = nullptr;
  entryCount_ = entryCapacity_ = freeCount_ = freeCapacity_ = 0;
}

SYSNativeStats HandleTable::Stats() {
  Hold hold(mutex_);
  return SYSNativeStats{liveBlocks_, liveBytes_, lockedBlocks_, peakBytes_};
}

}  // namespace pmut

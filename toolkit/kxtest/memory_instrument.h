// memory_instrument.h: watching the host memory calls of one thread.
//
// While a MemoryInstrument lives, every SYSNative* call of its thread is
// counted; the nth call of an operation can be made to fail; and the blocks
// allocated meanwhile are tracked, so that a test can ask what is still
// live or locked after a document was closed, and whether the filter ever
// freed, unlocked or resized a block it did not hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pm_ut/pm_ut.h"

namespace kxhost {

class MemoryInstrument {
 public:
  MemoryInstrument();
  ~MemoryInstrument();
  MemoryInstrument(const MemoryInstrument&) = delete;
  MemoryInstrument& operator=(const MemoryInstrument&) = delete;

  // Fails the nth call of op (counted from 1), or every call from the nth on
  // when persistent; nth 0 clears the plan for op.
  void FailCall(SYSNativeOp op, uint64_t nth, bool persistent = false);
  uint64_t Calls(SYSNativeOp op) const { return calls_[op]; }
  uint64_t TotalCalls() const;
  // Bytes asked for by allocations and resizes.
  uint64_t BytesRequested() const { return bytesRequested_; }
  // The most bytes held at once in blocks allocated under the instrument:
  // the memory a document really took from the host.
  uint64_t PeakLiveBytes() const { return peakLiveBytes_; }

  // Blocks allocated under the instrument and not freed, and those of them
  // still locked.
  size_t LiveBlocks() const { return live_.size(); }
  size_t LockedBlocks() const;
  // Their handles, so that a test can give back what a run left.
  std::vector<SYSHandle> LiveHandles() const;
  // Misuse seen: a free, unlock or resize of a block that was not live or
  // not in the state it needs (beyond the calls failed on purpose).
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  static int Before(void* context, SYSNativeOp op, SYSHandle handle,
                    uint32_t size);
  static void After(void* context, SYSNativeOp op, SYSHandle handle,
                    uint32_t size, uint64_t result);

  SYSNativeHooks hooks_;
  const SYSNativeHooks* previous_;
  std::array<uint64_t, 5> calls_{};
  std::array<uint64_t, 5> failAt_{};
  std::array<bool, 5> failOnward_{};
  bool refusing_ = false;  // the current call is one failed on purpose
  uint64_t bytesRequested_ = 0;
  uint64_t liveBytes_ = 0;
  uint64_t peakLiveBytes_ = 0;
  struct Block {
    uint32_t locks = 0;
    uint32_t size = 0;
  };
  void Held(SYSHandle handle, uint32_t size);
  void Released(std::unordered_map<SYSHandle, Block>::iterator block);
  std::unordered_map<SYSHandle, Block> live_;
  std::vector<std::string> problems_;
};

}  // namespace kxhost

// memory_instrument.cpp: the hooks behind MemoryInstrument.
#include "kxtest/memory_instrument.h"

namespace kxhost {

namespace {
// Counts, refuses and tracks the host memory calls of one thread through a pair of hooks that stay
// installed for the object's lifetime. Before counts a call and decides whether to refuse it,
// leaving that verdict in refusing_; After consumes the verdict, then updates the table of live
// blocks or records misuse. OpName and the per-operation arrays are indexed directly by the
// operation's value. Neither hook forwards to the hooks saved earlier, so nested instruments must
// be destroyed in reverse order.
const char* OpName(SYSNativeOp op) {
  static constexpr const char* kNames[] = {"alloc", "lock", "unlock",
                                           "realloc", "free"};
  return kNames[op];
}
}  // namespace

MemoryInstrument::MemoryInstrument() {
  hooks_.context = this;
  hooks_.before = Before;
  hooks_.after = After;
  previous_ = SYSNativeSetThreadHooks(&hooks_);
}

MemoryInstrument::~MemoryInstrument() { SYSNativeSetThreadHooks(previous_); }

void MemoryInstrument::FailCall(SYSNativeOp op, uint64_t nth,
                                bool persistent) {
  failAt_[op] = nth;
  failOnward_[op] = persistent;
}

uint64_t MemoryInstrument::TotalCalls() const {
  uint64_t total = 0;
  for (uint64_t calls : calls_) total += calls;
  return total;
}

size_t MemoryInstrument::LockedBlocks() const {
  size_t locked = 0;
  for (const auto& [handle, block] : live_) locked += block.locks > 0 ? 1 : 0;
  return locked;
}

std::vector<SYSHandle> MemoryInstrument::LiveHandles() const {
  std::vector<SYSHandle> handles;
  handles.reserve(live_.size());
  for (const auto& [handle, block] : live_) handles.push_back(handle);
  return handles;
}

int MemoryInstrument::Before(void* context, SYSNativeOp op, SYSHandle,
                             uint32_t size) {
  auto* self = static_cast<MemoryInstrument*>(context);
  const uint64_t n = ++self->calls_[op];
  if (op == SYS_NATIVE_ALLOC || op == SYS_NATIVE_REALLOC) {
    self->bytesRequested_ += size;
  }
  const uint64_t at = self->failAt_[op];
  // Refused calls count too. With nth 3, only the third call fails; when persistent, the third and
  // all later ones do. An nth already passed has no effect unless persistent.
  self->refusing_ = at != 0 && (n == at || (self->failOnward_[op] && n > at));
  return self->refusing_ ? 1 : 0;
}

void MemoryInstrument::Held(SYSHandle handle, uint32_t size) {
  live_[handle] = Block{0, size};
  liveBytes_ += size;
  if (liveBytes_ > peakLiveBytes_) peakLiveBytes_ = liveBytes_;
}

void MemoryInstrument::Released(
    std::unordered_map<SYSHandle, Block>::iterator block) {
  liveBytes_ -= block->second.size;
  live_.erase(block);
}

void MemoryInstrument::After(void* context, SYSNativeOp op, SYSHandle handle,
                             uint32_t size, uint64_t result) {
  auto* self = static_cast<MemoryInstrument*>(context);
  const bool refused = self->refusing_;
  // Cleared before the early return, so that a refusal covers one call and leaves no trace in the
  // block table.
  self->refusing_ = false;
  if (refused) return;
  auto problem = [&](const char* what) {
    self->problems_.push_back(std::string(OpName(op)) + ": " + what);
  };
  const auto found = self->live_.find(handle);
  switch (op) {
    case SYS_NATIVE_ALLOC:
      if (result != 0) self->Held(result, size);
      break;
    case SYS_NATIVE_LOCK:
      // A return value of zero means the lock failed, so the count stays as it was.
      if (found == self->live_.end()) return problem("block not held");
      if (result != 0) ++found->second.locks;
      break;
    case SYS_NATIVE_UNLOCK:
      if (found == self->live_.end()) return problem("block not held");
      if (result != 0) return problem("block was not locked");
      --found->second.locks;
      break;
    case SYS_NATIVE_REALLOC:
      if (found == self->live_.end()) return problem("block not held");
      if (found->second.locks != 0) problem("block still locked");
      if (result != 0) {
        // Release comes first so the peak never counts both sizes: growing 100 bytes to 150 peaks
        // at 150, not 250.
        self->Released(found);
        self->Held(result, size);
      }
      break;
    case SYS_NATIVE_FREE:
      if (found == self->live_.end()) return problem("block not held");
      if (result != 0) return problem("refused (still locked?)");
      self->Released(found);
      break;
  }
}

}  // namespace kxhost

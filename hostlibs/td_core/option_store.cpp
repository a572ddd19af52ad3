// option_store.cpp: the process's global options, by numeric id, and each
// thread's overlay over them.
//
// Values are byte strings of at most kMaxOptionBytes. Reads and writes of
// the global store may come from any thread. The overlay is the calling
// thread's own, so it needs no lock: a host that reads documents on many
// threads with different settings sets them there, and a lookup finds the
// thread's value before the global one.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kx_swf/host_abi.h"
#include "td_core/td_core.h"

#define TD_CORE_EXPORT __attribute__((visibility("default")))

namespace {

constexpr uint32_t kMaxOptionBytes = 256;

using OptionMap = std::map<uint32_t, std::vector<uint8_t>>;

struct OptionStore {
  std::mutex mutex;
  OptionMap values;
};

OptionStore& Store() {
  static OptionStore store;
  return store;
}

thread_local const UTOptionObserver* tObserver = nullptr;
thread_local OptionMap tOverlay;

// 0 when found and copied whole, 1 when not set, 2 when it does not fit.
int32_t Copy(const OptionMap& values, uint32_t id, void* value, uint32_t* size,
             uint32_t bufferSize, uint32_t& optionSize) {
  const auto found = values.find(id);
  if (found == values.end()) return 1;
  const auto& bytes = found->second;
  optionSize = static_cast<uint32_t>(bytes.size());
  if (size != nullptr) *size = optionSize;
  if (value == nullptr || bytes.size() > bufferSize) return 2;
  std::memcpy(value, bytes.data(), bytes.size());
  return 0;
}

int32_t Lookup(uint32_t id, void* value, uint32_t* size, uint32_t bufferSize,
               uint32_t& optionSize) {
  if (!tOverlay.empty() && tOverlay.count(id) != 0) {
    return Copy(tOverlay, id, value, size, bufferSize, optionSize);
  }
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  return Copy(store.values, id, value, size, bufferSize, optionSize);
}

bool Acceptable(const void* value, uint32_t size) {
  return size <= kMaxOptionBytes && (value != nullptr || size == 0);
}

}  // namespace

extern "C" {

TD_CORE_EXPORT int32_t UTGetGlobalOption(uint32_t id, void* value,
                                         uint32_t* size, uint32_t bufferSize) {
  uint32_t optionSize = 0;
  const int32_t result = Lookup(id, value, size, bufferSize, optionSize);
  // Called outside the store's lock, so that the observer may look up
  // options itself.
  if (const UTOptionObserver* observer = tObserver;
      observer != nullptr && observer->lookup != nullptr) {
    observer->lookup(observer->context, id, bufferSize, result, optionSize,
                     value);
  }
  return result;
}

TD_CORE_EXPORT int32_t UTSetGlobalOption(uint32_t id, const void* value,
                                         uint32_t size) {
  if (!Acceptable(value, size)) return 1;
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  const auto* bytes = static_cast<const uint8_t*>(value);
  store.values[id].assign(bytes, bytes + size);
  return 0;
}

TD_CORE_EXPORT int32_t UTClearGlobalOption(uint32_t id) {
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  return store.values.erase(id) == 1 ? 0 : 1;
}

TD_CORE_EXPORT int32_t UTSetThreadOption(uint32_t id, const void* value,
                                         uint32_t size) {
  if (!Acceptable(value, size)) return 1;
  const auto* bytes = static_cast<const uint8_t*>(value);
  tOverlay[id].assign(bytes, bytes + size);
  return 0;
}

TD_CORE_EXPORT int32_t UTGetThreadOption(uint32_t id, void* value,
                                         uint32_t* size, uint32_t bufferSize) {
  uint32_t optionSize = 0;
  return Copy(tOverlay, id, value, size, bufferSize, optionSize);
}

TD_CORE_EXPORT int32_t UTClearThreadOption(uint32_t id) {
  return tOverlay.erase(id) == 1 ? 0 : 1;
}

TD_CORE_EXPORT const UTOptionObserver* UTSetThreadOptionObserver(
    const UTOptionObserver* observer) {
  const UTOptionObserver* previous = tObserver;
  tObserver = observer;
  return previous;
}

}  // extern "C"

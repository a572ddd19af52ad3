// option_store.cpp: the process's global options, by numeric id.
//
// Values are byte strings of at most kMaxOptionBytes. Reads and writes may
// come from any thread.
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

struct OptionStore {
  std::mutex mutex;
  std::map<uint32_t, std::vector<uint8_t>> values;
};

OptionStore& Store() {
  static OptionStore store;
  return store;
}

thread_local const UTOptionObserver* tObserver = nullptr;

int32_t Lookup(uint32_t id, void* value, uint32_t* size, uint32_t bufferSize,
               uint32_t& optionSize) {
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  const auto found = store.values.find(id);
  if (found == store.values.end()) return 1;
  const auto& bytes = found->second;
  optionSize = static_cast<uint32_t>(bytes.size());
  if (size != nullptr) *size = optionSize;
  if (value == nullptr || bytes.size() > bufferSize) return 2;
  std::memcpy(value, bytes.data(), bytes.size());
  return 0;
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
  if (size > kMaxOptionBytes || (value == nullptr && size != 0)) return 1;
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  const auto* bytes = static_cast<const uint8_t*>(value);
  store.values[id].assign(bytes, bytes + size);
  return 0;
}

TD_CORE_EXPORT const UTOptionObserver* UTSetThreadOptionObserver(
    const UTOptionObserver* observer) {
  const UTOptionObserver* previous = tObserver;
  tObserver = observer;
  return previous;
}

TD_CORE_EXPORT int32_t UTClearGlobalOption(uint32_t id) {
  OptionStore& store = Store();
  std::lock_guard<std::mutex> hold(store.mutex);
  return store.values.erase(id) == 1 ? 0 : 1;
}

}  // extern "C"

// option_store.cpp: the process's global options, by numeric id, and each
// thread's overlay over them.
//
// Values are byte strings of at most kMaxOptionBytes. Reads and writes of
// the global store may come from any thread. The overlay is the calling
// thread's own, so it needs no lock: a host that reads documents on many
// threads with different settings sets them there, and a lookup finds the
// thread's value before the global one.
//
// Written without the C++ runtime (no exceptions, containers or
// std::mutex; the library is linked as C), so that loading libtd_core.so
// costs a host almost nothing. A store that cannot grow refuses the value.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kx_swf/host_abi.h"
#include "td_core/td_core.h"

#define TD_CORE_EXPORT __attribute__((visibility("default")))

namespace {

constexpr uint32_t kMaxOptionBytes = 256;

struct Option {
  uint32_t id;
  uint32_t size;
  uint8_t bytes[kMaxOptionBytes];
};

// Options by ascending id.
struct OptionList {
  Option* items = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// The index of id in list, or of the first option past it.
uint32_t Position(const OptionList& list, uint32_t id) {
  uint32_t low = 0;
  uint32_t high = list.count;
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (list.items[middle].id < id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

const Option* Find(const OptionList* list, uint32_t id) {
  if (list == nullptr) return nullptr;
  const uint32_t at = Position(*list, id);
  return at < list->count && list->items[at].id == id ? &list->items[at]
                                                        : nullptr;
}

// false when the list cannot grow; it is then as it was.
bool Set(OptionList& list, uint32_t id, const void* value, uint32_t size) {
  const uint32_t at = Position(list, id);
  if (at == list.count || list.items[at].id != id) {
    if (list.count == list.capacity) {
      if (list.capacity >= UINT32_MAX / 2) return false;
      const uint32_t wanted = list.capacity == 0 ? 4 : list.capacity * 2;
      void* grown = std::realloc(list.items, size_t{wanted} * sizeof(Option));
      if (grown == nullptr) return false;
      list.items = static_cast<Option*>(grown);
      list.capacity = wanted;
    }
    std::memmove(&list.items[at + 1], &list.items[at],
                 size_t{list.count - at} * sizeof(Option));
    ++list.count;
    list.items[at].id = id;
  }
  list.items[at].size = size;
  if (size != 0) std::memcpy(list.items[at].bytes, value, size);
  return true;
}

bool Erase(OptionList* list, uint32_t id) {
  if (list == nullptr) return false;
  const uint32_t at = Position(*list, id);
  if (at == list->count || list->items[at].id != id) return false;
  std::memmove(&list->items[at], &list->items[at + 1],
               size_t{list->count - at - 1} * sizeof(Option));
  --list->count;
  return true;
}

// The global store, set up at compile time: no guard, no constructor or
// destructor to run.
constinit pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
constinit OptionList gValues;

thread_local const UTOptionObserver* tObserver = nullptr;
// The thread's overlay, made by its first UTSetThreadOption and freed when
// its last option is cleared (so that a thread that set options for one
// call, as libkx_swf_text does, keeps nothing) or when the thread ends
// (through the key's destructor).
thread_local OptionList* tOverlay = nullptr;
constinit pthread_once_t gOverlayKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gOverlayKey;
bool gOverlayKeyMade = false;

void FreeOverlay(void* overlay) {
  auto* list = static_cast<OptionList*>(overlay);
  std::free(list->items);
  std::free(list);
  tOverlay = nullptr;
}

// A host that unloads the library (a plug-in host unloading the filter)
// may have threads that outlive it; at their end the C library would call
// the key's destructor, which was unloaded with us. Deleting the key at
// unload leaves their overlays alone: those that still hold options (the
// host never cleared them) are not freed, as another thread's overlay
// cannot be freed while it may run.
__attribute__((destructor)) void DeleteOverlayKey() {
  if (gOverlayKeyMade) pthread_key_delete(gOverlayKey);
}

void MakeOverlayKey() {
  gOverlayKeyMade = pthread_key_create(&gOverlayKey, FreeOverlay) == 0;
}

// The thread's overlay, made when missing; null without memory.
OptionList* OwnOverlay() {
  if (tOverlay != nullptr) return tOverlay;
  pthread_once(&gOverlayKeyOnce, MakeOverlayKey);
  if (!gOverlayKeyMade) return nullptr;
  auto* list = static_cast<OptionList*>(std::calloc(1, sizeof(OptionList)));
  if (list == nullptr) return nullptr;
  if (pthread_setspecific(gOverlayKey, list) != 0) {
    std::free(list);
    return nullptr;
  }
  tOverlay = list;
  return list;
}

class Hold {
 public:
  Hold() { pthread_mutex_lock(&gMutex); }
  ~Hold() { pthread_mutex_unlock(&gMutex); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// 0 when found and copied whole, 1 when not set, 2 when it does not fit.
int32_t Copy(const Option* found, void* value, uint32_t* size,
             uint32_t bufferSize, uint32_t& optionSize) {
  if (found == nullptr) return 1;
  optionSize = found->size;
  if (size != nullptr) *size = optionSize;
  if (value == nullptr || found->size > bufferSize) return 2;
  std::memcpy(value, found->bytes, found->size);
  return 0;
}

int32_t Lookup(uint32_t id, void* value, uint32_t* size, uint32_t bufferSize,
               uint32_t& optionSize) {
  if (const Option* own = Find(tOverlay, id)) {
    return Copy(own, value, size, bufferSize, optionSize);
  }
  Hold hold;
  return Copy(Find(&gValues, id), value, size, bufferSize, optionSize);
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
  Hold hold;
  return Set(gValues, id, value, size) ? 0 : 1;
}

TD_CORE_EXPORT int32_t UTClearGlobalOption(uint32_t id) {
  Hold hold;
  return Erase(&gValues, id) ? 0 : 1;
}

TD_CORE_EXPORT int32_t UTSetThreadOption(uint32_t id, const void* value,
                                         uint32_t size) {
  if (!Acceptable(value, size)) return 1;
  OptionList* overlay = OwnOverlay();
  return overlay != nullptr && Set(*overlay, id, value, size) ? 0 : 1;
}

TD_CORE_EXPORT int32_t UTGetThreadOption(uint32_t id, void* value,
                                         uint32_t* size, uint32_t bufferSize) {
  uint32_t optionSize = 0;
  return Copy(Find(tOverlay, id), value, size, bufferSize, optionSize);
}

TD_CORE_EXPORT int32_t UTClearThreadOption(uint32_t id) {
  if (!Erase(tOverlay, id)) return 1;
  if (tOverlay->count == 0) {
    pthread_setspecific(gOverlayKey, nullptr);
    FreeOverlay(tOverlay);
  }
  return 0;
}

TD_CORE_EXPORT const UTOptionObserver* UTSetThreadOptionObserver(
    const UTOptionObserver* observer) {
  const UTOptionObserver* previous = tObserver;
  tObserver = observer;
  return previous;
}

}  // extern "C"

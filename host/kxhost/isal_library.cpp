// isal_library.cpp: ISA-L's two inflate calls, looked up at first use.
#include "kxhost/isal_library.h"

#include <atomic>

#if KX_SWF_ISAL
#include <dlfcn.h>
#endif

namespace kxhost {

namespace {

// Set once ISA-L is loaded and its calls found; never cleared.
std::atomic<bool>& Loaded() {
  static std::atomic<bool> loaded{false};
  return loaded;
}

}  // namespace

const IsalInflater* IsalLibrary() {
#if KX_SWF_ISAL
  static const IsalInflater found = [] {
    IsalInflater calls{nullptr, nullptr};
    // Never closed: the streams of any thread may call it until the end.
    void* library = dlopen(KX_SWF_ISAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return calls;
    calls.init = reinterpret_cast<void (*)(inflate_state*)>(
        dlsym(library, "isal_inflate_init"));
    calls.inflate = reinterpret_cast<int (*)(inflate_state*)>(
        dlsym(library, "isal_inflate"));
    if (calls.init == nullptr || calls.inflate == nullptr) {
      calls = IsalInflater{nullptr, nullptr};
    } else {
      Loaded().store(true, std::memory_order_release);
    }
    return calls;
  }();
  return found.init != nullptr ? &found : nullptr;
#else
  return nullptr;
#endif
}

bool IsalLoaded() { return Loaded().load(std::memory_order_acquire); }

}  // namespace kxhost

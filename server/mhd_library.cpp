// mhd_library.cpp: dlopen of libmicrohttpd, each entry point by its name.
#include "server/mhd_library.h"

#include <dlfcn.h>

#include <mutex>

namespace swftext::serve {

namespace {

// Loads libmicrohttpd at run time and fills a table of function pointers from it. LoadMhd does the
// work once, under call_once, and Bind looks up one symbol and notes its name if it is absent. The
// table, the outcome and the failure text are static, so later callers get the same pointer or the
// same error without another attempt.
template <typename Fn>
bool Bind(void* library, const char* name, Fn* slot, std::string* missing) {
  *slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (*slot == nullptr) *missing = name;
  return *slot != nullptr;
}

}  // namespace

const MhdLibrary* LoadMhd(std::string* error) {
  static MhdLibrary table;
  static std::string failure;
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    // The soname of Debian 12's libmicrohttpd12 (0.9.75).
    void* library = dlopen("libmicrohttpd.so.12", RTLD_NOW | RTLD_LOCAL);
    // dlerror describes the latest failure, so it is read before any other dl call; it may return
    // null, hence the fallback text.
    if (library == nullptr) {
      const char* why = dlerror();
      failure = std::string(
                    "cannot load libmicrohttpd (Debian: "
                    "libmicrohttpd12): ") +
                (why != nullptr ? why : "unknown error");
      return;
    }
    std::string missing;
    // The && chain stops at the first symbol that is not found, so missing holds that one name.
    // The table is then only partly filled, which is why it is handed out only when loaded is
    // true. The library is not closed, so the pointers stay valid.
    loaded =
        Bind(library, "MHD_start_daemon", &table.start_daemon, &missing) &&
        Bind(library, "MHD_stop_daemon", &table.stop_daemon, &missing) &&
        Bind(library, "MHD_quiesce_daemon", &table.quiesce_daemon, &missing) &&
        Bind(library, "MHD_get_daemon_info", &table.get_daemon_info,
             &missing) &&
        Bind(library, "MHD_lookup_connection_value",
             &table.lookup_connection_value, &missing) &&
        Bind(library, "MHD_get_connection_values", &table.get_connection_values,
             &missing) &&
        Bind(library, "MHD_get_connection_info", &table.get_connection_info,
             &missing) &&
        Bind(library, "MHD_create_response_from_buffer",
             &table.create_response_from_buffer, &missing) &&
        Bind(library, "MHD_create_response_from_callback",
             &table.create_response_from_callback, &missing) &&
        Bind(library, "MHD_add_response_header", &table.add_response_header,
             &missing) &&
        Bind(library, "MHD_queue_response", &table.queue_response, &missing) &&
        Bind(library, "MHD_destroy_response", &table.destroy_response,
             &missing);
    if (!loaded) failure = "libmicrohttpd lacks " + missing;
  });
  if (!loaded) {
    *error = failure;
    return nullptr;
  }
  return &table;
}

}  // namespace swftext::serve

// filter_api.cpp: loading the filter and filling its entry table.
#include "kxhost/filter_api.h"

#include <dlfcn.h>

#include <cstring>

namespace kxhost {

namespace {

// The cast is unchecked: Fn must be the type that belongs to the slot, or the later call has
// undefined behaviour.
template <typename Fn>
Fn Slot(VwRtn* table, int slot) {
  return reinterpret_cast<Fn>(table[slot]);
}

}  // namespace

// The table starts zeroed, so a slot that getRtns leaves alone reads as null and can be told from
// a filled one.
std::optional<FilterApi> FilterApi::FromGetRtns(
    VwGetRtnsFn getRtns, const VwStreamIdRecord* idName,
    const char* const* versionMarker, std::string* error) {
  VwRtn table[VW_RTNS_MIN_SLOTS] = {};
  getRtns(table, VW_INTERFACE_VERSION);
  FilterApi api;
  api.streamOpen = Slot<VwStreamOpenFn>(table, VW_RTN_STREAM_OPEN);
  api.streamSection = Slot<VwStreamSectionFn>(table, VW_RTN_STREAM_SECTION);
  api.streamRead = Slot<VwStreamReadFn>(table, VW_RTN_STREAM_READ);
  api.streamTell = Slot<VwStreamTellFn>(table, VW_RTN_STREAM_TELL);
  api.streamSeek = Slot<VwStreamSeekFn>(table, VW_RTN_STREAM_SEEK);
  api.getInfo = Slot<VwGetInfoFn>(table, VW_RTN_GET_INFO);
  api.getData = Slot<VwGetDataFn>(table, VW_RTN_GET_DATA);
  api.setData = Slot<VwSetDataFn>(table, VW_RTN_SET_DATA);
  api.localUp = Slot<VwLocalUpFn>(table, VW_RTN_LOCAL_UP);
  api.localDown = Slot<VwLocalDownFn>(table, VW_RTN_LOCAL_DOWN);
  api.allocProc = Slot<VwAllocProcFn>(table, VW_RTN_ALLOC_PROC);
  api.freeProc = Slot<VwFreeProcFn>(table, VW_RTN_FREE_PROC);
  api.setUser = Slot<VwSetUserFn>(table, VW_RTN_SET_USER);
  api.setSoRtn = Slot<VwSetSoRtnFn>(table, VW_RTN_SET_SO_RTN);
  api.streamClose = Slot<VwStreamCloseFn>(table, VW_RTN_STREAM_CLOSE);
  api.doSpecial = Slot<VwDoSpecialFn>(table, VW_RTN_DO_SPECIAL);
  api.idName = idName;
  api.versionMarker = versionMarker;
  // The check stops at the stream close slot. doSpecial may therefore stay null, which
  // Document::CodePage tests before calling it.
  for (int slot = 0; slot <= VW_RTN_STREAM_CLOSE; ++slot) {
    if (table[slot] == nullptr) {
      if (error != nullptr) {
        *error = "the filter's entry table has no routine in slot " +
                 std::to_string(slot);
      }
      return std::nullopt;
    }
  }
  return api;
}

std::optional<FilterApi> FilterApi::Load(const std::string& path,
                                         std::string* error) {
  // RTLD_NOW resolves the library's functions here, so an unresolved symbol fails the load instead
  // of a call in the middle of a document. RTLD_LOCAL keeps its symbols from libraries loaded
  // later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) *error = dlerror();
    return std::nullopt;
  }
  // From here on each early return closes the library through this pointer.
  std::shared_ptr<void> library(handle, [](void* h) { dlclose(h); });
  auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns"));
  auto idName = static_cast<const VwStreamIdRecord*>(
      dlsym(handle, "VwStreamIdName"));
  auto versionMarker =
      static_cast<const char* const*>(dlsym(handle, "version"));
  if (getRtns == nullptr || idName == nullptr || versionMarker == nullptr) {
    if (error != nullptr) {
      *error = path + " does not export VwGetRtns, VwStreamIdName and version";
    }
    return std::nullopt;
  }
  auto api = FromGetRtns(getRtns, idName, versionMarker, error);
  // The function pointers lead into the library, so the handle moves into the result and keeps it
  // mapped as long as a copy of the FilterApi lives. On failure it is closed on return.
  if (api) api->library = std::move(library);
  return api;
}

// Puts the two bytes together low byte first: 0xA8 and 0x06 give 0x06A8, which is 1704.
uint16_t FilterApi::FileType() const {
  return static_cast<uint16_t>(idName->fileType[0] |
                               (idName->fileType[1] << 8));
}

// Both queries must answer 1; if either does not, the whole stamp is "unknown" rather than half a
// date.
std::string FilterApi::BuildStamp() const {
  char date[16] = {};
  char time[16] = {};
  if (getInfo(date, VW_INFO_BUILD_DATE) != 1 ||
      getInfo(time, VW_INFO_BUILD_TIME) != 1) {
    return "unknown";
  }
  return std::string(date) + " " + time;
}

}  // namespace kxhost

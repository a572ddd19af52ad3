// filter_api.h: the filter's entry points as a host obtains them.
//
// A host looks up VwGetRtns (and the two data objects) by name and lets it
// fill an entry table; every call into the filter then goes through that
// table. FilterApi holds the result, either from a library loaded with
// dlopen (the command-line host) or from the functions linked into a test.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kx_swf/filter_abi.h"

namespace kxhost {

struct FilterApi {
  VwStreamOpenFn streamOpen = nullptr;
  VwStreamSectionFn streamSection = nullptr;
  VwStreamReadFn streamRead = nullptr;
  VwStreamTellFn streamTell = nullptr;
  VwStreamSeekFn streamSeek = nullptr;
  VwGetInfoFn getInfo = nullptr;
  VwGetDataFn getData = nullptr;
  VwSetDataFn setData = nullptr;
  VwLocalUpFn localUp = nullptr;
  VwLocalDownFn localDown = nullptr;
  VwAllocProcFn allocProc = nullptr;
  VwFreeProcFn freeProc = nullptr;
  VwSetUserFn setUser = nullptr;
  VwSetSoRtnFn setSoRtn = nullptr;
  VwStreamCloseFn streamClose = nullptr;
  VwDoSpecialFn doSpecial = nullptr;  // null in a table without slot 18
  const VwStreamIdRecord* idName = nullptr;
  const char* const* versionMarker = nullptr;
  std::shared_ptr<void> library;  // the dlopen handle, closed with the last copy

  // The table that getRtns fills for VW_INTERFACE_VERSION; null when it
  // leaves a slot the host needs empty.
  static std::optional<FilterApi> FromGetRtns(VwGetRtnsFn getRtns,
                                              const VwStreamIdRecord* idName,
                                              const char* const* versionMarker,
                                              std::string* error);

  // Loads the filter from path. On failure answers nothing and says why.
  static std::optional<FilterApi> Load(const std::string& path,
                                       std::string* error);

  // The file type of VwStreamIdName (1704 for the SWF filter).
  uint16_t FileType() const;
  // "Mmm dd yyyy hh:mm:ss" from VwGetInfo ids 8 and 9.
  std::string BuildStamp() const;
};

}  // namespace kxhost

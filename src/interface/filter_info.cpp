// filter_info.cpp: identification, version marker and information values.
#include "interface/filter_info.h"

#include <cstring>

#include "interface/proc_layout.h"
#include "kx_swf/filter_abi.h"

namespace {
// A zero byte first: read as a string the marker is empty.
constexpr char kVersionMarker[] = "\0ZUN_VER=8.5.8.210.2512230113";
}  // namespace

extern "C" {

const VwStreamIdRecord VwStreamIdName = {
    {VW_FILE_TYPE_SWF & 0xFF, VW_FILE_TYPE_SWF >> 8},
    0x78,
    "Macromedia Flash 6.0",
};

const char* const version = kVersionMarker;

}  // extern "C"

namespace kx {

namespace {

struct NumericInfo {
  uint16_t id;
  uint8_t bytes;  // 2 or 4
  uint32_t value;
};

constexpr NumericInfo kNumericInfo[] = {
    {1, 2, kSaveRecordBytes},
    {2, 2, kFilterStateBytes},
    {3, 2, 0},
    {4, 2, 400},
    {5, 2, 440},
    {6, 2, 1},
    {10, 2, 0},
    {11, 2, 0},
    {12, 4, 0x12345678},
    {13, 4, 0},
};

// The build's date ("Dec 24 2025") and time ("01:36:31"), zero included.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

}  // namespace

int32_t GetInfo(void* buffer, uint16_t id) {
  if (id == VW_INFO_FILE_TYPE) {
    // The same two bytes as the first field of VwStreamIdName.
    std::memcpy(buffer, VwStreamIdName.fileType, sizeof VwStreamIdName.fileType);
    return 1;
  }
  if (id == VW_INFO_BUILD_DATE) {
    std::memcpy(buffer, kBuildDate, sizeof kBuildDate);
    return 1;
  }
  if (id == VW_INFO_BUILD_TIME) {
    std::memcpy(buffer, kBuildTime, sizeof kBuildTime);
    return 1;
  }
  for (const NumericInfo& info : kNumericInfo) {
    if (info.id != id) continue;
    if (info.bytes == 2) {
      const auto value = static_cast<uint16_t>(info.value);
      std::memcpy(buffer, &value, sizeof value);
    } else {
      std::memcpy(buffer, &info.value, sizeof info.value);
    }
    return 1;
  }
  return 0;
}

}  // namespace kx

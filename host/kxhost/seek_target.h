// seek_target.h: where a seek lands, for streams that know their length.
#pragma once

#include <cstdint>

#include "kx_swf/host_abi.h"

namespace kxhost {

// The position that seeking offset from origin reaches in a stream of
// length bytes, or false for an unknown origin, a position before the start
// or one past what 64 bits hold. Positions past the end are allowed: reads
// there deliver nothing.
inline bool SeekTarget(int32_t origin, int64_t offset, uint64_t length,
                       uint64_t* target) {
  if (origin == HOST_SEEK_SET) {
    if (offset < 0) return false;
    *target = static_cast<uint64_t>(offset);
    return true;
  }
  if (origin != HOST_SEEK_END) return false;
  // Unsigned arithmetic: length may exceed what int64_t holds.
  const uint64_t distance = offset < 0 ? 0 - static_cast<uint64_t>(offset)
                                       : static_cast<uint64_t>(offset);
  if (offset < 0) {
    if (distance > length) return false;
    *target = length - distance;
  } else {
    if (distance > UINT64_MAX - length) return false;
    *target = length + distance;
  }
  return true;
}

}  // namespace kxhost

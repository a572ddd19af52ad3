// host_options.h: the host's option store, as the filter uses it.
#pragma once

#include <cstdint>
#include <cstring>

#include "kx_swf/extensions.h"
#include "kx_swf/host_abi.h"

namespace kx {

inline constexpr uint32_t kDefaultReadBufferBytes = 2048;
// Largest option value taken: 0x1FFFFF KiB is the last size whose byte count
// still fits the reader's signed 32-bit avail.
inline constexpr uint32_t kMaxReadBufferKiB = 0x1FFFFF;

// The reader's buffer size: option 112 in KiB when it is set and usable,
// else 2048 bytes. A value of 0 or one past kMaxReadBufferKiB would give an
// empty buffer or one the reader cannot count, so it falls back too.
inline uint32_t ReadBufferBytes() {
  uint8_t value[16];
  std::memset(value, 0, sizeof value);
  uint32_t size = sizeof value;
  if (UTGetGlobalOption(UT_OPTION_READ_BUFFER_KIB, value, &size,
                        sizeof value) != 0) {
    return kDefaultReadBufferBytes;
  }
  uint32_t kib;
  std::memcpy(&kib, value, sizeof kib);
  if (kib == 0 || kib > kMaxReadBufferKiB) return kDefaultReadBufferBytes;
  return kib << 10;
}

// The extension bits the host asks for: the low byte of the option's first
// four bytes, limited to the bits this filter reads. Not set (any nonzero
// answer) means none; a short value reads as zero-filled.
inline uint8_t ExtensionBits() {
  uint8_t value[16];
  std::memset(value, 0, sizeof value);
  uint32_t size = sizeof value;
  if (UTGetGlobalOption(KX_SWF_OPTION_EXTENSIONS, value, &size,
                        sizeof value) != 0) {
    return 0;
  }
  uint32_t bits;
  std::memcpy(&bits, value, sizeof bits);
  return static_cast<uint8_t>(bits & KX_SWF_EXT_KNOWN);
}

}  // namespace kx

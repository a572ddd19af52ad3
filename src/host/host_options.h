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

// Looks an option up the way the filter always does: a zeroed 16-byte
// buffer, its size passed in. The first four bytes, little-endian, go into
// word (a shorter value reads as zero-filled); false when the option is not
// set (any nonzero answer).
inline bool OptionWord(uint32_t id, uint32_t& word) {
  uint8_t value[16];
  std::memset(value, 0, sizeof value);
  uint32_t size = sizeof value;
  if (UTGetGlobalOption(id, value, &size, sizeof value) != 0) return false;
  std::memcpy(&word, value, sizeof word);
  return true;
}

// The reader's buffer size: option 112 in KiB when it is set and usable,
// else 2048 bytes. A value of 0 or one past kMaxReadBufferKiB would give an
// empty buffer or one the reader cannot count, so it falls back too.
inline uint32_t ReadBufferBytes() {
  uint32_t kib = 0;
  if (!OptionWord(UT_OPTION_READ_BUFFER_KIB, kib) || kib == 0 ||
      kib > kMaxReadBufferKiB) {
    return kDefaultReadBufferBytes;
  }
  return kib << 10;
}

// Where Proc::extensions keeps the code-pages bit: its own bit 3 is a flag
// of stops inside record lists (list_stop.h), bit 5 is free.
inline constexpr uint8_t kCodePagesFlag = 0x20;

// The extension bits the host asks for, limited to the bits this filter
// reads, as Proc::extensions keeps them; none when the option is not set.
inline uint8_t ExtensionBits() {
  uint32_t bits = 0;
  if (!OptionWord(KX_SWF_OPTION_EXTENSIONS, bits)) return 0;
  const uint32_t low = KX_SWF_EXT_DEFINEFONT3 | KX_SWF_EXT_WORD_SPACES |
                       KX_SWF_EXT_TEXT_AS_WRITTEN;
  return static_cast<uint8_t>((bits & low) |
                              ((bits & KX_SWF_EXT_CODE_PAGES) != 0
                                   ? kCodePagesFlag
                                   : 0));
}

// The code page option's word; 0 when it is not set.
inline uint32_t CodePageOption() {
  uint32_t word = 0;
  if (!OptionWord(KX_SWF_OPTION_CODE_PAGE, word)) return 0;
  return word;
}

}  // namespace kx

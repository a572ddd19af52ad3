// written_chars.cpp: Windows-1252 and code points out as 16-bit codes.
#include "swf/written_chars.h"

#include "host/host_routines.h"

namespace kx {

namespace {

// Turns characters into 16-bit units. A byte from 0x80 to 0x9F is looked up in this table, and a
// code point goes either out through CallChar or into a caller's array. Both outlets split a code
// of 0x10000 or more into the same surrogate pair, high half first.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr uint32_t kFirstSupplementary = 0x10000;

uint16_t HighSurrogate(uint32_t code) {
  // Needs a code of 0x10000 or more, or the subtraction wraps. 0x1F600 leaves 0xF600, whose top
  // bits are 0x3D, giving 0xD83D.
  return static_cast<uint16_t>(0xD800 + ((code - kFirstSupplementary) >> 10));
}
uint16_t LowSurrogate(uint32_t code) {
  return static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
}

}  // namespace

uint32_t Cp1252Char(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

void DeliverCodePoint(const Proc& proc, uint32_t code) {
  if (code < kFirstSupplementary) {
    CallChar(proc, static_cast<uint16_t>(code));
    return;
  }
  CallChar(proc, HighSurrogate(code));
  CallChar(proc, LowSurrogate(code));
}

bool AppendCodePoint(uint16_t* units, uint32_t& length, uint32_t limit,
                     uint32_t code) {
  if (code < kFirstSupplementary) {
    if (length >= limit) return false;
    units[length++] = static_cast<uint16_t>(code);
    return true;
  }
  // A pair needs two free slots: at length 9 with limit 10 it is refused whole, so no lone half is
  // stored.
  if (length + 1 >= limit) return false;
  units[length++] = HighSurrogate(code);
  units[length++] = LowSurrogate(code);
  return true;
}

}  // namespace kx

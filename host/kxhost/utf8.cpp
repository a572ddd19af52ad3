// utf8.cpp: UTF-8 sequences written, read and checked.
#include "kxhost/utf8.h"

#include <cstdint>

namespace kxhost {

namespace {

// The code of a unit, a byte of a std::string (whatever char's sign) or a
// 16-bit code.
uint32_t UnitValue(char unit) { return static_cast<uint8_t>(unit); }
uint32_t UnitValue(char16_t unit) { return unit; }

// The well-formed UTF-8 sequence at units[at], if any: its length in units
// and its code point. Byte ranges after the lead follow the table of
// well-formed sequences: E0 needs A0..BF next (no overlong form), ED needs
// 80..9F (no surrogate), F0 needs 90..BF, F4 needs 80..8F (nothing past
// U+10FFFF); C0, C1 and F5..FF never lead. Units beyond 0xFF are never part
// of one.
template <typename Unit>
size_t Utf8Sequence(std::basic_string_view<Unit> units, size_t at,
                    char32_t* code) {
  const uint32_t lead = UnitValue(units[at]);
  size_t length;
  uint32_t low = 0x80;
  uint32_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > units.size()) return 0;
  const uint32_t second = UnitValue(units[at + 1]);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    const uint32_t next = UnitValue(units[at + k]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  char32_t value = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k)
    value = (value << 6) | (UnitValue(units[at + k]) & 0x3F);
  *code = value;
  return length;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view bytes, size_t at, char32_t* code) {
  return Utf8Sequence(bytes, at, code);
}

size_t Utf8SequenceAt(std::u16string_view units, size_t at, char32_t* code) {
  return Utf8Sequence(units, at, code);
}

bool IsUtf8(std::string_view bytes) {
  char32_t code;
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
    } else if (const size_t length = Utf8Sequence(bytes, i, &code)) {
      i += length;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace kxhost

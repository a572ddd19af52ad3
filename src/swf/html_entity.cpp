// html_entity.cpp: entity names and numeric references to code points.
#include "swf/html_entity.h"

#include <cstring>

#include "swf/written_chars.h"

namespace kx {

namespace {

// Turns the bytes between '&' and ';' into one code point. DecodeEntity sends a name that starts
// with '#' to DecodeReference, which reads its digits through DigitValue, and looks up the rest in
// kNamed. The code is written only when the result is true.
struct NamedEntity {
  const char* name;
  uint32_t code;
};

constexpr NamedEntity kNamed[] = {{"amp", '&'},   {"lt", '<'},
                                  {"gt", '>'},    {"quot", '"'},
                                  {"apos", '\''}, {"nbsp", 0xA0}};

// A digit too large for the base gives -1 as well: 'a' is 10, which base 16 takes and base 10
// refuses.
int DigitValue(uint8_t byte, uint32_t base) {
  int value = -1;
  if (byte >= '0' && byte <= '9') value = byte - '0';
  if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  return value < static_cast<int>(base) ? value : -1;
}

// &#NNN; and &#xHHH;. Digits go on being checked past U+10FFFF, where the
// value stops growing, so that a long reference cannot overflow.
bool DecodeReference(const uint8_t* digits, uint32_t length, uint32_t* code) {
  uint32_t base = 10;
  if (length > 0 && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    ++digits;
    --length;
  }
  // "#" and "#x" without digits are refused, so the reader puts them out as written.
  if (length == 0) return false;
  uint32_t value = 0;
  for (uint32_t k = 0; k < length; ++k) {
    const int digit = DigitValue(digits[k], base);
    if (digit < 0) return false;
    // The largest value still multiplied is 0x10FFFF, and 0x10FFFF * 16 + 15 = 0x10FFFFFF fits in
    // 32 bits.
    if (value <= kLastCodePoint) {
      value = value * base + static_cast<uint32_t>(digit);
    }
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  *code = value == 0 || surrogate || value > kLastCodePoint ? kReplacementChar
                                                            : value;
  return true;
}

}  // namespace

bool DecodeEntity(const uint8_t* name, uint32_t length, uint32_t* code) {
  if (length > 0 && name[0] == '#') {
    return DecodeReference(name + 1, length - 1, code);
  }
  for (const NamedEntity& entity : kNamed) {
    // The name has no terminating zero. Comparing lengths first keeps memcmp inside both strings;
    // case counts, so "AMP" is unknown.
    if (std::strlen(entity.name) == length &&
        std::memcmp(entity.name, name, length) == 0) {
      *code = entity.code;
      return true;
    }
  }
  return false;
}

}  // namespace kx

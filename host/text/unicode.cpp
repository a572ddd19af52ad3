// unicode.cpp: UTF-16 units and UTF-8 byte runs to UTF-8.
#include "text/unicode.h"

#include "kxhost/utf8.h"

namespace swftext {

namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

uint64_t AppendUnits(std::string& out, std::u16string_view units,
                     bool decodeByteRuns) {
  uint64_t characters = 0;
  for (size_t at = 0; at < units.size();) {
    // Most text is ASCII: a run of it is narrowed in one pass, into room
    // made for the rest of the units at once.
    const size_t start = out.size();
    out.resize(start + (units.size() - at));
    char* const room = out.data() + start;
    size_t ascii = at;
    for (; ascii < units.size() && units[ascii] < 0x80; ++ascii) {
      room[ascii - at] = static_cast<char>(units[ascii]);
    }
    out.resize(start + (ascii - at));
    characters += ascii - at;
    at = ascii;
    if (at == units.size()) break;
    char32_t code = units[at];
    size_t used = 1;
    if (decodeByteRuns && code >= 0xC2 && code <= 0xF4) {
      char32_t decoded;
      if (const size_t length = kxhost::Utf8SequenceAt(units, at, &decoded)) {
        code = decoded;
        used = length;
      }
    } else if (IsHighSurrogate(code) && at + 1 < units.size() &&
               IsLowSurrogate(units[at + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[at + 1] - 0xDC00);
      used = 2;
    }
    kxhost::AppendCodePoint(out, code);  // a lone surrogate becomes U+FFFD
    ++characters;
    at += used;
  }
  return characters;
}

std::string Utf8(std::u16string_view units, bool decodeByteRuns) {
  std::string out;
  AppendUnits(out, units, decodeByteRuns);
  return out;
}

}  // namespace swftext

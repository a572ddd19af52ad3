// utf8.h: UTF-8 written and checked, for every layer of the host.
//
// Well-formed means no overlong form, no surrogate, nothing past U+10FFFF:
// what JSON writers and terminals take without complaint.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kxhost {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends the UTF-8 form of the code point (U+FFFD for a surrogate or a
// value past U+10FFFF). Inline: the text engine calls it for every
// character past ASCII.
inline void AppendCodePoint(std::string& out, char32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    code = kReplacement;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence of two or more bytes at
// bytes[at], and its code point; 0 when there is none there.
size_t Utf8SequenceAt(std::string_view bytes, size_t at, char32_t* code);
// The same over 16-bit codes that each carry one byte (the filter's codes
// for the bytes of UTF-8 text); a code beyond 0xFF is never part of one.
size_t Utf8SequenceAt(std::u16string_view units, size_t at, char32_t* code);

// Whether bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

}  // namespace kxhost

// written_chars.h: the characters of edit text and HTML text as their author
// wrote them.
//
// Flash 6 and later write these texts in UTF-8; Flash 5 and earlier wrote
// single bytes in the authoring system's code page, Windows-1252 in
// practice. Which applies is the movie's version byte. A character is
// delivered as one 16-bit code, or as a surrogate pair above U+FFFF.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"
#include "swf/bounded_bytes.h"
#include "swf/code_page.h"

namespace kx {

inline constexpr uint32_t kReplacementChar = 0xFFFD;
inline constexpr uint32_t kLastCodePoint = 0x10FFFF;
inline constexpr uint8_t kFirstUtf8Version = 6;

inline bool WrittenInUtf8(const Proc& proc) {
  return proc.swfVersion >= kFirstUtf8Version;
}

// Bytes of a text with room to put one back: decoding a character or an
// entity may read one byte past it, which the next read then gets again.
class TextBytes {
 public:
  explicit TextBytes(BoundedBytes& bytes) : bytes_(bytes) {}

  // The next byte (0 to 255), or -1 at the end of input or of the body.
  int Next() {
    if (held_ == kNothingHeld) return bytes_.Next();
    const int byte = held_;
    held_ = kNothingHeld;
    return byte;
  }
  void Unread(int byte) { held_ = byte; }

 private:
  static constexpr int kNothingHeld = -2;
  BoundedBytes& bytes_;
  int held_ = kNothingHeld;
};

// Bytes of a span (an attribute value inside a tag's text), read the same
// way.
class SpanBytes {
 public:
  SpanBytes(const uint8_t* text, uint32_t length)
      : text_(text), left_(length) {}

  int Next() {
    if (left_ == 0) return -1;
    --left_;
    return *text_++;
  }
  void Unread(int byte) {
    if (byte < 0) return;
    --text_;
    ++left_;
  }

 private:
  const uint8_t* text_;
  uint32_t left_;
};

// The character of a single byte of 0x80 or more in Windows-1252: 0x80 to
// 0x9F hold punctuation and letters there; the five bytes that code page
// leaves undefined keep their own value, as Windows converts them.
uint32_t Cp1252Char(uint8_t byte);

// The rest of a UTF-8 sequence whose lead byte (0x80 or more) has been
// read. A well-formed sequence gives its code point; anything else gives
// U+FFFD for its maximal subpart, the bytes up to the first that cannot
// continue it, and that byte is put back to begin the next character.
template <typename Bytes>
uint32_t Utf8Rest(Bytes& bytes, int lead) {
  int needed;
  int low = 0x80;
  int high = 0xBF;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code = static_cast<uint32_t>(lead) & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code = static_cast<uint32_t>(lead) & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code = static_cast<uint32_t>(lead) & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return kReplacementChar;  // a continuation byte, C0, C1, F5 to FF
  }
  for (int k = 0; k < needed; ++k) {
    const int byte = bytes.Next();
    if (byte < low || byte > high) {
      bytes.Unread(byte);
      return kReplacementChar;
    }
    code = (code << 6) | (static_cast<uint32_t>(byte) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return code;
}

// The character that a byte of 0x80 or more begins, by the movie's
// encoding: its code page when code pages give one (page, not 0).
template <typename Bytes>
uint32_t WrittenChar(Bytes& bytes, int byte, bool utf8, uint8_t page = 0) {
  if (page != 0) return PageChar(bytes, byte, page);
  return utf8 ? Utf8Rest(bytes, byte) : Cp1252Char(static_cast<uint8_t>(byte));
}

// Sends one character: one SOChar, or two for a surrogate pair.
void DeliverCodePoint(const Proc& proc, uint32_t code);

// Appends the character's units to units[length] when they all fit below
// limit; false (nothing appended) when they do not.
bool AppendCodePoint(uint16_t* units, uint32_t& length, uint32_t limit,
                     uint32_t code);

}  // namespace kx

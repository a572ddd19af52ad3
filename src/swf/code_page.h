// code_page.h: characters of the Windows code pages that Flash 5 and
// earlier wrote text and font codes in.
//
// A page is named inside the filter by its index, 1 to kCodePageCount in
// the order of kCodePageTables (0: none). kRawPage is no code page: each
// byte of 0x80 or more comes out as kRawBase + byte, so that a host that
// detects the page itself gets the bytes back.
#pragma once

#include <cstdint>

#include "swf/code_page_tables.h"

namespace kx {

inline constexpr uint8_t kRawPage = kCodePageCount + 1;
inline constexpr uint16_t kRawBase = 0xF700;

// The index of a Windows code page number; 0 when it is not one of ours.
uint8_t CodePageIndex(uint32_t number);
// The number of an index (0 for none and for kRawPage).
uint32_t CodePageNumber(uint8_t page);
bool IsDoubleBytePage(uint8_t page);

// The character of a byte of 0x80 or more: kLeadByte where it begins a
// double-byte code.
inline uint16_t HighChar(uint8_t page, uint32_t byte) {
  if (page == kRawPage) return static_cast<uint16_t>(kRawBase + byte);
  return kCodePageTables[page - 1].high[byte - 0x80];
}

// The character of a double-byte code (lead << 8 | trail); kUnmapped when
// the page maps none.
uint16_t PairChar(uint8_t page, uint16_t code);

// The character of a font's code in the page: a byte below 0x80 is
// itself, a byte above a character of the page, a wider code a double-byte
// code of it (unmapped in a single-byte page); a lead byte alone is cut.
uint16_t FontCodeChar(uint8_t page, uint16_t code);

// The character that a byte of 0x80 or more begins in a text. The byte
// after a lead byte is read; one below 0x40 (also the end, -1, and a
// text's zero) forms no pair and is put back, the lead giving U+FFFD.
template <typename Bytes>
uint32_t PageChar(Bytes& bytes, int byte, uint8_t page) {
  const uint16_t high = HighChar(page, static_cast<uint32_t>(byte));
  if (high != kLeadByte) return high;
  const int trail = bytes.Next();
  if (trail < 0x40) {
    bytes.Unread(trail);
    return kUnmapped;
  }
  return PairChar(page, static_cast<uint16_t>((byte << 8) | trail));
}

}  // namespace kx

// code_page.cpp: lookups in the generated code page tables.
#include "swf/code_page.h"

namespace kx {

// Looks up code pages and characters in kCodePageTables by a 1-based page index, where 0 means no
// page. FontCodeChar sorts a code by size and leaves double-byte ones to PairChar's segment
// search.
uint8_t CodePageIndex(uint32_t number) {
  for (uint32_t i = 0; i < kCodePageCount; ++i) {
    if (kCodePageTables[i].number == number) return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

uint32_t CodePageNumber(uint8_t page) {
  if (page == 0 || page > kCodePageCount) return 0;
  return kCodePageTables[page - 1].number;
}

bool IsDoubleBytePage(uint8_t page) {
  return page != 0 && page <= kCodePageCount &&
         kCodePageTables[page - 1].segmentCount != 0;
}

uint16_t PairChar(uint8_t page, uint16_t code) {
  if (page == kRawPage || page == 0 || page > kCodePageCount) return kUnmapped;
  const CodePageTable& table = kCodePageTables[page - 1];
  // The last segment that begins at or before code; a binary search of at
  // most 11 steps (1927 segments in the largest table).
  uint32_t low = 0;
  uint32_t high = table.segmentCount;
  // Segments before low begin at or before code, those from high on after it; a single-byte page
  // has none, so low stays 0.
  while (low < high) {
    const uint32_t mid = (low + high) / 2;
    if (table.segments[3 * mid] <= code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == 0) return kUnmapped;
  const uint16_t* segment = table.segments + 3 * (low - 1);
  const uint32_t offset = code - segment[0];
  const uint32_t count = segment[1] & ~uint32_t{kRunBit};
  // Codes in the gap after a segment end here: with first 0x8140 and count 3, 0x8142 has offset 2
  // and maps, 0x8143 does not.
  if (offset >= count) return kUnmapped;
  if ((segment[1] & kRunBit) != 0) {
    return static_cast<uint16_t>(segment[2] + offset);
  }
  return table.pool[segment[2] + offset];
}

uint16_t FontCodeChar(uint8_t page, uint16_t code) {
  if (code < 0x80) return code;
  if (code < 0x100) {
    const uint16_t high = HighChar(page, code);
    return high == kLeadByte ? kUnmapped : high;
  }
  if (page == kRawPage) return code;
  // The 0x8000 test must precede HighChar, which subtracts 0x80 from the lead byte: 0x0141 would
  // index before the table.
  if (!IsDoubleBytePage(page) || code < 0x8000 ||
      HighChar(page, code >> 8) != kLeadByte) {
    return kUnmapped;
  }
  return PairChar(page, code);
}

}  // namespace kx

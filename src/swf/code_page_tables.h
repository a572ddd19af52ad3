// code_page_tables.h: the tables of the Windows code pages the filter
// decodes, generated (code_page_tables.cpp, tools/gen_code_pages.py).
#pragma once

#include <cstdint>

namespace kx {

// A byte of 0x80 or more maps to high[byte - 0x80]: its character,
// kUnmapped, or kLeadByte where it begins a double-byte code.
inline constexpr uint16_t kUnmapped = 0xFFFD;
inline constexpr uint16_t kLeadByte = 0xFFFE;
// In a segment's count: the codes' characters follow one another.
inline constexpr uint16_t kRunBit = 0x8000;

struct CodePageTable {
  uint16_t number;          // the Windows code page
  const uint16_t* high;     // 128 characters of the bytes 0x80 to 0xFF
  const uint16_t* segments; // double-byte: (first, count, value) triples
  uint16_t segmentCount;    // sorted by first; 0 single-byte
  const uint16_t* pool;     // characters of the segments that are not runs
};

// 874, 1250-1258, then 932, 936, 949, 950.
inline constexpr uint32_t kCodePageCount = 14;
extern const CodePageTable kCodePageTables[kCodePageCount];

}  // namespace kx

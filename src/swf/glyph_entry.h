// glyph_entry.h: a text record's glyph entries read where they lie in the
// reader's buffer.
//
// An entry is the glyph index (glyphBits) and then the signed advance
// (advanceBits), the entries packed one after the other from a byte
// boundary. With the two widths at most 57 bits together, the 8 bytes from
// an entry's first byte hold it whole: one load, a byte swap and shifts,
// instead of a bit at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace kx {

// The entry that starts at bit `at` of base, moved to the word's top bit.
inline uint64_t EntryWord(const uint8_t* base, uint32_t at) {
  uint64_t word;
  std::memcpy(&word, base + (at >> 3), sizeof word);
  return __builtin_bswap64(word) << (at & 7);
}

// Its glyph index; dropIndex is 64 - glyphBits.
inline uint32_t EntryGlyph(uint64_t word, unsigned dropIndex) {
  return static_cast<uint32_t>(word >> dropIndex);
}

// Its advance, sign-extended; dropAdvance is 64 - advanceBits.
inline int32_t EntryAdvance(uint64_t word, uint8_t glyphBits,
                            unsigned dropAdvance) {
  return static_cast<int32_t>(static_cast<int64_t>(word << glyphBits) >>
                              dropAdvance);
}

}  // namespace kx

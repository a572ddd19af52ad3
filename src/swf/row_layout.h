// row_layout.h: a record's glyph entries laid out as the row of characters
// a guessed spacing gives (guessed_row.h), with the counts that tell
// whether the record's own spacing gives the same row.
//
// This is the loop word spaces spend their time in: every entry decoded,
// its natural advance and code looked up, its excess weighed against the
// due. Where the processor has AVX2 the loader binds LayOutRow to a version
// that takes eight entries a step (byte shuffles, per-lane shifts);
// elsewhere to the portable one. Both give the same Row for the same
// figures, which a test holds them to.
#pragma once

#include <cstdint>

namespace kx {

struct RowFigures {
  // count (1 to 255) entries of glyphBits + advanceBits bits from the first
  // bit of base; every load of up to 32 bytes from an entry's first byte is
  // readable (the reader's buffer keeps kBufferSlack bytes past its end).
  const uint8_t* base = nullptr;
  uint32_t count = 0;
  uint8_t glyphBits = 0;    // 1 to 32
  uint8_t advanceBits = 0;  // 1 to 31, at most 57 bits with glyphBits
  // The font: covered codes, then (at codes + covered) as many natural
  // advances and one slot more, as a code block holds them.
  const uint16_t* codes = nullptr;
  const uint16_t* widths = nullptr;
  uint32_t covered = 0;
  uint32_t spaceGlyph = 0xFFFFFFFFu;  // none when not below covered
  uint64_t factor = 0;  // the natural advances' scale, 20-bit fixed point
  // The row's due (at least 0), and the ends of the spacing window and the
  // due of its upper end, all above kUnmeasured.
  int32_t due = 0;
  int32_t low = 0;
  int32_t high = 0;
  int32_t dueHigh = 0;
  uint32_t opened = 0;  // 1: a space is due before the first glyph
};

struct Row {
  // Each glyph's code, after a space where the gap before it is due; 16
  // more, for the AVX2 row's last 32-byte store.
  uint16_t line[2 * 255 + 16];
  uint32_t length = 0;
  uint32_t pending = 0;  // 1: the last glyph's gap is due
  // Of the excesses: kUnmeasured ones, and those over low, high and
  // dueHigh.
  uint32_t unseen = 0;
  uint32_t overLow = 0;
  uint32_t overHigh = 0;
  uint32_t overDueHigh = 0;
  uint32_t moved = 0;  // the advances' sum, mod 2^32
  int32_t lastExcess = 0;
  int32_t lastAdvance = 0;
};

// false, with row unspecified, when a glyph lies outside the code table or
// is the font's space: such a record must be weighed glyph by glyph.
bool LayOutRow(const RowFigures& figures, Row& row);

// The two versions LayOutRow is bound to. The AVX2 one takes only entries
// of at most 25 bits and 16-bit indices, factors under 2^32 and widths at
// codes + covered (else it defers to the portable one), and must only be
// called where AvxRowsRun() says so.
bool LayOutRowPortable(const RowFigures& figures, Row& row);
bool LayOutRowAvx2(const RowFigures& figures, Row& row);
bool AvxRowsRun();

}  // namespace kx

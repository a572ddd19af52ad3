// learned_word_gap.h: a font's own word-space width, from the gaps of the
// movie's text in that font.
//
// A gap is weighed against a share of the font's typical advance that suits
// text faces (word_spaces.cpp). A condensed face, or a tool that sets its
// spaces narrow, draws word spaces below that share, and its words run
// together. Once a font's natural advances are learned, the gaps its text
// is drawn with show two clusters: the gaps inside words, near 0, and the
// word spaces. Where the two lie clearly apart (a valley of empty bins
// between them) and most spaces are wide enough to be seen today already,
// the font's threshold is lowered to half the lower quartile of its spaces,
// still above the valley's floor. Where the evidence is weak the usual
// threshold stays.
//
// The gaps are counted in bins of the font's code block (kGapBins of them)
// by a second walk over the same window of text the advances were learned
// from (learned_advances.cpp), so the threshold is known before any text
// in the font is read.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"
#include "swf/font_table.h"

namespace kx {

// The in-record threshold word spaces weigh by (thousandths of the typical
// advance); a learned one is always below it.
inline constexpr int64_t kWordGapCeiling = 275;
// Gaps in bins of kGapBinWidth thousandths; the last bin holds the rest up
// to kGapBinTop.
inline constexpr uint32_t kGapBins = 23;
inline constexpr int64_t kGapBinWidth = 25;
inline constexpr int64_t kGapBinTop = 1000;

// How one text's line stands between the records the walk measures.
struct GapLine {
  const FontEntry* font = nullptr;  // of the last record measured; null none
  uint16_t pen = 0;                 // where its advances ended (mod 2^16)
  int16_t y = 0;
  bool yKnown = false;
  bool open = false;  // its last glyph measured: a jump after it tells
  bool ownSpaces = false;  // the text draws space glyphs: nothing more counts
};

// One record of font at height, its count glyphs (index, advance) decoded;
// x its XOffset, y its YOffset, when it has them. Adds to bins each gap
// inside the record (an excess over the natural advance, less the record's
// lower median) and the jump from the last record on the line, as word
// spaces would weigh them, at heights where a pixel of rounding is small
// beside a glyph. A record of another font, or one not decoded, is told by
// ForgetLine.
void AddRecordGaps(const FontEntry& font, uint16_t height,
                   const uint32_t* glyph, const int32_t* advance,
                   uint32_t count, const int16_t* x, const int16_t* y,
                   GapLine& line, uint16_t* bins);
inline void ForgetLine(GapLine& line) {
  line.font = nullptr;
  line.open = false;
}

// The threshold bins show, in thousandths of the typical advance, below
// kWordGapCeiling; 0 when they show none.
uint16_t WordGapFrom(const uint16_t* bins);

}  // namespace kx

// word_spaces.h: a space where a gap on a line of static text is a word
// space.
//
// Some tools leave the space glyphs out of static text and keep the spaces
// only in the glyph positions: the glyph before a space advances by its own
// width plus the space's, or each word is a record of its own that starts
// at an XOffset. Read glyph by glyph such text runs its words together.
//
// Two gaps are measured, both in twips against the TextHeight in force:
//  - inside a record, what a glyph's advance exceeds its natural advance
//    by (glyph_metrics.h), less the smallest such excess of the record, so
//    that letter-spaced text does not turn into spaced letters;
//  - between two records on one line, how far the second one's XOffset
//    lies beyond the pen where the first one's advances ended.
// A gap wider than its threshold makes a space due, delivered before the
// next glyph that delivers a character on that line, unless that glyph is a
// space itself. Nothing is due at a line's start, next to a space glyph,
// after a glyph outside the code table, or for a font without natural
// advances.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "kx_swf/filter_abi.h"
#include "swf/font_table.h"
#include "swf/glyph_metrics.h"

namespace kx {

enum class GapState : uint8_t {
  kClosed = 0,  // no space can come before the next glyph
  kOpen = 1,    // one can, if the next record starts far enough on
  kDue = 2,     // one comes before the next glyph of the line
  // The text delivers space glyphs of its own: its tool wrote its word
  // spaces, and its gaps are layout. No space is inferred in the rest of
  // the tag, and its records are read as without word spaces.
  kOwnSpaces = 3,
};

// What a font at a TextHeight gives its gaps: the thresholds and the scale
// of its natural advances. Four 64-bit divisions a record, so the last
// pair's are kept (GapScaleOf); they depend on nothing else.
struct GapScale {
  const FontEntry* font = nullptr;
  uint16_t height = 0;
  bool known = false;       // font and height are those of the figures
  int64_t inRecord = -1;    // least gap inside a record that is a space; -1
                            // none (no metrics, no height)
  int64_t between = -1;     // the same between two records
  int64_t column = -1;      // a jump past this is a column, not a space
  uint64_t scale = 0;       // height / emSquare in 20-bit fixed point
  // Of the font alone, for DeliverGuessed: its natural advances, its space
  // glyph, and whether a glyph other than that one has a space code.
  const uint16_t* natural = nullptr;
  uint32_t spaceGlyph = 0xFFFFFFFFu;
  bool otherSpaces = true;
};

// How one record list's line stands between its records.
struct LineGaps {
  uint16_t pen = 0;     // where a record without XOffset starts (mod 2^16)
  uint16_t height = 0;  // TextHeight in force; 0: none known, no spaces
  bool penKnown = true;
  GapState gap = GapState::kClosed;
  GapScale scale;       // of the last record's font and height
  // The last weighed record's own spacing (its lower median excess), which
  // the next record of the line most likely shares: the guess its row is
  // laid out with (DeliverGuessed). Only ever a guess, checked.
  int32_t spacing = 0;
};

// The figures for font at gaps.height, from gaps.scale when it holds them.
const GapScale& GapScaleOf(LineGaps& gaps, const FontEntry* font);

// At the start of a record: sameLine when the record's line is the line
// that delivered the last character; x its XOffset when it has one.
void BeginRecordGaps(LineGaps& gaps, bool sameLine, const int16_t* x,
                     const FontEntry* font);

// A record's glyph entries as word spaces weigh them: each glyph's index,
// advance, and what the advance exceeds its natural advance by, in twips
// (kUnmeasured for a glyph outside the code table or of unknown width).
// Filled entry by entry while the entries are decoded.
inline constexpr int32_t kUnmeasured = INT32_MIN;

// What a glyph's advance exceeds its natural advance by, in twips (at most
// the range of an int32, kUnmeasured kept out of it); kUnmeasured when the
// glyph lies outside natural[0..covered), its width is not known, or its
// advance is 0. The natural advance scales by scale: height / emSquare, in
// 20-bit fixed point.
inline int32_t ExcessOf(const uint16_t* natural, uint32_t covered,
                        uint64_t scale, uint32_t glyph, int32_t advance) {
  const uint16_t width = glyph < covered ? natural[glyph] : kUnknownAdvance;
  // An advance of 0 (a record's last glyph, often) tells nothing of the
  // glyph's width, nor of the record's spacing.
  if (width == kUnknownAdvance || advance == 0) return kUnmeasured;
  const int64_t over =
      int64_t{advance} - static_cast<int64_t>((width * scale) >> 20);
  return static_cast<int32_t>(
      std::clamp<int64_t>(over, int64_t{kUnmeasured} + 1, INT32_MAX));
}

// The gap after a delivered glyph of a measured font, its excess known.
inline GapState GapAfter(int32_t over, int32_t advance, int64_t due) {
  if (over == kUnmeasured) return GapState::kClosed;  // nothing to measure by
  // Advances under half the glyph's width are no layout (a chart of glyphs,
  // say, each placed on its own): no gap after it means a thing.
  if (over < 0 && 2 * -int64_t{over} > int64_t{advance} - over) {
    return GapState::kClosed;
  }
  return over > due ? GapState::kDue : GapState::kOpen;
}

struct RecordMeasure {
  RecordMeasure(LineGaps& gaps, const FontEntry* font);

  void Add(uint32_t i, uint32_t glyph, int32_t glyphAdvance);

  // count entries of glyphBits + advanceBits bits (each at most 32, at most
  // 57 together) from the first bit of base, every 8-byte load from it
  // readable.
  void AddBuffered(const uint8_t* base, uint32_t count, uint8_t glyphBits,
                   uint8_t advanceBits);

  const uint16_t* natural = nullptr;  // null: the font has no metrics
  uint32_t measuredCount = 0;         // glyphs natural covers
  uint64_t scale = 0;
  int64_t threshold = -1;  // least gap that is a space; -1 none
  // 64 bits wide, so that the compiler may keep them in registers while the
  // 32-bit arrays are written.
  uint64_t measured = 0;
  uint32_t spaceGlyph = 0xFFFFFFFFu;  // the font's space (glyph_metrics.h)
  bool ownSpace = false;              // the record draws it
  int64_t least = INT64_MAX;
  int64_t most = INT64_MIN;
  // Filled by AddBuffered only: each glyph's code, and whether every glyph
  // lies in the code table and none but the font's space glyph can be a
  // space (a font with other space codes has none so).
  const uint16_t* codes = nullptr;
  bool otherSpaces = true;
  bool plainCodes = false;
  uint16_t code[255];
  uint32_t index[255];
  int32_t advance[255];
  int32_t excess[255];
};

// Delivers a record's count glyphs as DoTextRecord does, with the spaces
// that are due, and moves the pen.
void DeliverSpaced(Proc& proc, LineGaps& gaps, const FontEntry* font,
                   RecordMeasure& record, uint32_t count, uint16_t lineY);

// A stop inside a record list keeps the line's state in the filter state
// (stopPenX, stopTextHeight and flags of `extensions`), beside what
// list_stop.h keeps of that stop and valid with it.
void KeepGapsAtStop(Proc& proc, const LineGaps& gaps);

// The line's state for a resumed list: what the stop kept when the list
// resumes from the kept stop (KeptForThisStop), else nothing known (no
// space before the first record, and none until a record gives a
// TextHeight).
LineGaps ResumeGaps(const Proc& proc, bool kept);

}  // namespace kx

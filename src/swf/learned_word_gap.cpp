// learned_word_gap.cpp: the gaps of a font's text counted in bins, and the
// threshold they show.
#include "swf/learned_word_gap.h"

#include <algorithm>

#include "swf/glyph_metrics.h"
#include "swf/word_spaces.h"

namespace kx {

namespace {

// Gaps are counted only where the font's typical advance is at least this
// many twips (ten pixels): below it a pixel of rounding is a tenth of a
// glyph or more, and the gaps inside words spread into the spaces' range.
constexpr int64_t kLeastTypicalTwips = 200;
// The valley between the two clusters: this many empty bins at least,
// starting below the usual threshold.
constexpr uint32_t kValleyBins = 3;
// Fewer spaces than this past the valley tell nothing.
constexpr uint32_t kLeastSpaces = 6;

void Count(uint16_t* bins, int64_t gap) {
  if (gap < 0 || gap >= kGapBinTop) return;
  const auto bin = static_cast<uint32_t>(
      std::min<int64_t>(gap / kGapBinWidth, kGapBins - 1));
  if (bins[bin] != 0xFFFF) ++bins[bin];
}

}  // namespace

void AddRecordGaps(const FontEntry& font, uint16_t height,
                   const uint32_t* glyph, const int32_t* advance,
                   uint32_t count, const int16_t* x, const int16_t* y,
                   GapLine& line, uint16_t* bins) {
  if (line.ownSpaces) return;
  const uint16_t* const natural = NaturalAdvances(font);
  const uint32_t covered = font.codeCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (glyph[i] < covered && IsSpaceCode(font.codes[glyph[i]])) {
      // The tool wrote its spaces: the text's gaps are layout.
      line.ownSpaces = true;
      return;
    }
  }
  const bool sameLine = y == nullptr || (line.yKnown && *y == line.y);
  if (y != nullptr) {
    line.y = *y;
    line.yKnown = true;
  }
  // As word spaces weigh them: the natural advance scaled by height /
  // emSquare in 20-bit fixed point, and the gap in thousandths of the
  // typical advance at this height.
  const uint64_t scale = (uint64_t{height} << 20) / font.emSquare;
  const int64_t typical =
      int64_t{TypicalAdvance(font)} * height / font.emSquare;
  const bool weighed =
      TypicalAdvance(font) != kUnknownAdvance && typical >= kLeastTypicalTwips;
  if (x != nullptr) {
    const auto jump =
        static_cast<int16_t>(static_cast<uint16_t>(*x) - line.pen);
    if (weighed && sameLine && line.font == &font && line.open) {
      Count(bins, int64_t{jump} * 1000 / typical);
    }
    line.pen = static_cast<uint16_t>(*x);
  }
  int32_t excess[255];
  int32_t sorted[255];
  uint32_t measured = 0;
  uint32_t moved = 0;
  for (uint32_t i = 0; i < count; ++i) {
    moved += static_cast<uint32_t>(advance[i]);
    excess[i] = ExcessOf(natural, covered, scale, glyph[i], advance[i]);
    if (excess[i] != kUnmeasured) sorted[measured++] = excess[i];
  }
  line.pen = static_cast<uint16_t>(line.pen + moved);
  line.font = &font;
  // A gap after the last glyph as word spaces see one: none after a glyph
  // unmeasured or drawn at under half its width (a chart of glyphs).
  line.open = count > 0 && GapAfter(excess[count - 1], advance[count - 1],
                                    INT64_MAX) != GapState::kClosed;
  if (!weighed || measured < 2) return;
  int32_t* const middle = sorted + (measured - 1) / 2;
  std::nth_element(sorted, middle, sorted + measured);
  const int64_t spacing = *middle;
  for (uint32_t i = 0; i < count; ++i) {
    if (excess[i] == kUnmeasured) continue;
    Count(bins, (excess[i] - spacing) * 1000 / typical);
  }
}

uint16_t WordGapFrom(const uint16_t* bins) {
  const auto usual = static_cast<uint32_t>(kWordGapCeiling / kGapBinWidth);
  // The first run of empty bins above the in-word cluster (bin 0) wide
  // enough to be a valley: [low, high).
  uint32_t low = 0;
  uint32_t high = 0;
  for (uint32_t i = 1; i <= usual && high == 0;) {
    if (bins[i] != 0) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < kGapBins && bins[j] == 0) ++j;
    if (j - i >= kValleyBins) {
      low = i;
      high = j;
    }
    i = j;
  }
  if (high == 0 || high >= kGapBins) return 0;
  // The spaces past it: enough of them, and most wide enough for the usual
  // threshold, so that the font's spaces are known to be spaces.
  uint32_t spaces = 0;
  uint32_t narrow = 0;
  for (uint32_t i = high; i < kGapBins; ++i) {
    spaces += bins[i];
    if (i < usual) narrow += bins[i];
  }
  if (spaces < kLeastSpaces || 2 * narrow >= spaces) return 0;
  // Half their lower quartile (by its bin's floor), above the valley's.
  uint32_t quartile = high;
  for (uint32_t i = high, seen = 0; i < kGapBins; ++i) {
    seen += bins[i];
    if (seen > spaces / 4) {
      quartile = i;
      break;
    }
  }
  const int64_t gap =
      std::max<int64_t>((low + 1) * kGapBinWidth, quartile * kGapBinWidth / 2);
  return gap < kWordGapCeiling ? static_cast<uint16_t>(gap) : 0;
}

}  // namespace kx

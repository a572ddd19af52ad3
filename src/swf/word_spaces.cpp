// word_spaces.cpp: gaps on a line measured against the glyphs' natural
// advances.
#include "swf/word_spaces.h"

#include <algorithm>

#include "host/host_routines.h"
#include "swf/glyph_entry.h"
#include "swf/glyph_metrics.h"
#include "swf/learned_advances.h"
#include "swf/learned_word_gap.h"

namespace kx {

namespace {

// Thresholds in thousandths of the font's typical advance at the height in
// force. A word space is about half a typical glyph in text faces; the
// side bearings that outlines leave in the measure, and the rounding of
// advances to whole pixels, stay well below that.
constexpr int64_t kInRecordGap = 275;
constexpr int64_t kBetweenRecordsGap = 300;
static_assert(kInRecordGap == kWordGapCeiling);
// A learned word gap never takes a threshold below this many twips (a
// pixel and a half), so that a pixel's rounding at small sizes stays in
// the word.
constexpr int64_t kLeastLearnedTwips = 30;
// A jump to the next record of more than this is a column or a chart cell,
// not a space anybody typed.
constexpr int64_t kColumnGap = 4000;
constexpr uint16_t kSpace = 0x20;

// Flags of Proc::extensions a stop inside a list keeps.
constexpr uint8_t kGapsKept = 0x10;
constexpr unsigned kGapShift = 6;
constexpr uint8_t kGapBits = 0xC0;


// The least gap that is a word space in this font at this height; none
// (-1) when the font has no natural advances or no height is known.
int64_t Threshold(const FontEntry* font, uint16_t height, int64_t perThousand) {
  if (font == nullptr || height == 0) return -1;
  const uint16_t typical = TypicalAdvance(*font);
  if (typical == kUnknownAdvance) return -1;
  return int64_t{typical} * height * perThousand /
         (int64_t{font->emSquare} * 1000);
}

// The same for a word space, lowered to the font's learned word gap where
// it has one (learned_word_gap.h).
int64_t WordThreshold(const FontEntry* font, uint16_t height,
                      int64_t perThousand) {
  const int64_t usual = Threshold(font, height, perThousand);
  const uint16_t learned = usual < 0 ? 0 : LearnedWordGap(*font);
  if (learned == 0 || learned >= perThousand) return usual;
  return std::max(Threshold(font, height, learned),
                  std::min(usual, kLeastLearnedTwips));
}

// The least gap inside a record that is a word space: the one place that
// says how a record's own gaps are weighed.
int64_t InRecordThreshold(const FontEntry* font, uint16_t height) {
  return WordThreshold(font, height, kInRecordGap);
}

// How many of excess[0..count) are at most value, kUnmeasured counted too
// (it lies below every value): a loop the compiler makes vector compares.
uint32_t AtMost(const int32_t* excess, uint32_t count, int32_t value) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n += excess[i] <= value ? 1u : 0u;
  return n;
}

// The lower median of a record's measured excesses (at least two). Most
// excesses of a record lie a few twips from the least one (the glyphs
// without a space after them), so it is looked for there, by counting:
// from the least on in growing steps, then halving the step. A record
// whose lower half spreads wider than that is sorted.
int64_t LowerMedian(const RecordMeasure& record, uint32_t count) {
  const int32_t* const excess = record.excess;
  const auto unmeasured = static_cast<uint32_t>(count - record.measured);
  // The median is the least value v with more than rank excesses <= v.
  const uint32_t need = unmeasured + static_cast<uint32_t>(
                                         (record.measured - 1) / 2) + 1;
  const auto least = static_cast<int32_t>(record.least);
  if (AtMost(excess, count, least) >= need) return least;
  constexpr int32_t kNear = 256;
  int32_t low = least;  // fewer than need at most low
  // Near the top of the range least + step would wrap: sorted instead.
  int32_t step = least <= INT32_MAX - 2 * kNear ? 1 : 2 * kNear;
  while (step <= kNear && AtMost(excess, count, least + step) < need) {
    low = least + step;
    step *= 2;
  }
  if (step <= kNear) {
    int32_t high = least + step;  // need or more at most high
    while (high - low > 1) {
      const int32_t middle = low + (high - low) / 2;
      if (AtMost(excess, count, middle) >= need) {
        high = middle;
      } else {
        low = middle;
      }
    }
    return high;
  }
  int32_t sorted[255] = {};
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (excess[i] != kUnmeasured) sorted[n++] = excess[i];
  }
  int32_t* const middle = sorted + (need - unmeasured - 1);
  std::nth_element(sorted, middle, sorted + n);
  return *middle;
}

// A record none of whose gaps is due: delivered as without word spaces,
// apart from a space due before its first character; the gap state is that
// after its last glyph.
void DeliverPlain(Proc& proc, LineGaps& gaps, const FontEntry* font,
                  const RecordMeasure& record, uint32_t count, uint16_t lineY) {
  const uint32_t* const index = record.index;
  const int32_t* const advance = record.advance;
  const int32_t* const excess = record.excess;
  const uint16_t* const codes = font->codes;
  const uint32_t codeCount = font->codeCount;
  SaveRecord& save = proc.save;
  uint32_t i = 0;
  bool ownSpaces = false;
  if (gaps.gap == GapState::kDue && count > 0 && index[0] < codeCount) {
    // The space goes before the first glyph, unless that is a space itself
    // (or a glyph outside the table, which delivers nothing and closes it).
    const uint16_t code = codes[index[0]];
    if (IsSpaceCode(code)) {
      ownSpaces = true;
    } else {
      CallChar(proc, kSpace);
    }
    CallChar(proc, code);
    save.lastY = lineY;
    i = 1;
  }
  for (; i < count; ++i) {
    if (index[i] >= codeCount) continue;
    const uint16_t code = codes[index[i]];
    ownSpaces = ownSpaces || IsSpaceCode(code);
    CallChar(proc, code);
    save.lastY = lineY;
  }
  if (ownSpaces) {
    gaps.gap = GapState::kOwnSpaces;
    return;
  }
  gaps.gap = GapState::kClosed;
  if (count > 0 && index[count - 1] < codeCount) {
    gaps.gap = GapAfter(excess[count - 1], advance[count - 1], INT64_MAX);
  }
}

// A record whose gaps are weighed against due (at least 0), every glyph in
// its font's code table and none a space (RecordMeasure::plainCodes): its
// characters and the spaces due between them are laid out first without a
// branch on the text (a space after one glyph in five or
// six would mispredict each time), then delivered in one loop whose only
// branch is its end.
void DeliverLine(Proc& proc, LineGaps& gaps, const RecordMeasure& record,
                 uint32_t count, uint16_t lineY, int64_t due) {
  const uint16_t* const code = record.code;
  const int32_t* const excess = record.excess;
  uint16_t line[2 * 255];
  uint32_t n = 0;
  uint32_t pending = gaps.gap == GapState::kDue ? 1u : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    line[n] = kSpace;
    n += pending;
    line[n++] = code[i];
    pending = excess[i] > due ? 1u : 0u;
  }
  for (uint32_t k = 0; k < n; ++k) CallChar(proc, line[k]);
  if (count == 0) return;
  proc.save.lastY = lineY;
  gaps.gap = pending != 0 ? GapState::kDue
                          : GapAfter(excess[count - 1],
                                     record.advance[count - 1], INT64_MAX);
}

// RecordMeasure::AddBuffered's pass. Advances of at most 31 bits exceed any
// natural advance (at most 65535 units scaled by at most 64) by more than
// kUnmeasured: only 32-bit ones are clamped.
template <bool kWideAdvances>
void MeasureRun(RecordMeasure& m, const uint8_t* base, uint32_t count,
                uint8_t glyphBits, uint8_t advanceBits) {
  // One pass, without a branch on the text: a glyph outside the table reads
  // the table's first code and width (of a table of none, kNone's) and marks
  // the record odd, an unknown width or an advance of 0 leaves the glyph
  // unmeasured as ExcessOf does. The running figures in locals: through the
  // members every glyph would store them.
  static constexpr uint16_t kNone[1] = {kUnknownAdvance};
  const unsigned dropIndex = 64u - glyphBits;
  const unsigned dropAdvance = 64u - advanceBits;
  const uint32_t entryBits = uint32_t{glyphBits} + advanceBits;
  // Metrics cover the whole code table (the constructor), or nothing.
  const uint32_t covered = m.measuredCount;
  const uint16_t* const widths = covered == 0 ? kNone : m.natural;
  const uint16_t* const table = covered == 0 ? kNone : m.codes;
  const uint64_t factor = m.scale;
  int64_t low = m.least;
  int64_t high = m.most;
  uint32_t unseen = 0;  // few: counted rather than the measured ones
  const uint32_t space = m.spaceGlyph;
  bool spaced = m.ownSpace;
  uint32_t odd = covered == 0 || m.otherSpaces ? 1u : 0u;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i, at += entryBits) {
    const uint64_t word = EntryWord(base, at);
    const uint32_t glyph = EntryGlyph(word, dropIndex);
    const int32_t glyphAdvance = EntryAdvance(word, glyphBits, dropAdvance);
    m.index[i] = glyph;
    m.advance[i] = glyphAdvance;
    spaced |= glyph == space;
    const bool outside = glyph >= covered;
    const uint32_t slot = outside ? 0 : glyph;
    m.code[i] = table[slot];
    odd |= outside ? 1u : 0u;
    const uint16_t width = outside ? kUnknownAdvance : widths[slot];
    const bool unmeasured = width == kUnknownAdvance || glyphAdvance == 0;
    int64_t over =
        int64_t{glyphAdvance} - static_cast<int64_t>((width * factor) >> 20);
    if constexpr (kWideAdvances) {
      over = std::max<int64_t>(over, int64_t{kUnmeasured} + 1);
    }
    m.excess[i] = unmeasured ? kUnmeasured : static_cast<int32_t>(over);
    unseen += unmeasured ? 1u : 0u;
    low = std::min<int64_t>(low, unmeasured ? INT64_MAX : over);
    high = std::max<int64_t>(high, unmeasured ? INT64_MIN : over);
  }
  m.least = low;
  m.most = high;
  m.measured += count - unseen;
  m.ownSpace = spaced;
  m.plainCodes = odd == 0;
}

}  // namespace

const GapScale& GapScaleOf(LineGaps& gaps, const FontEntry* font) {
  GapScale& scale = gaps.scale;
  if (scale.known && scale.font == font && scale.height == gaps.height) {
    return scale;
  }
  scale.font = font;
  scale.height = gaps.height;
  scale.known = true;
  scale.inRecord = InRecordThreshold(font, gaps.height);
  scale.between = WordThreshold(font, gaps.height, kBetweenRecordsGap);
  scale.column = Threshold(font, gaps.height, kColumnGap);
  // A threshold only for a font with natural advances, so an EM square.
  if (scale.inRecord < 0) {
    scale.scale = 0;
    scale.natural = nullptr;
    return scale;
  }
  scale.scale = (uint64_t{gaps.height} << 20) / font->emSquare;
  scale.natural = NaturalAdvances(*font);
  scale.spaceGlyph = SpaceGlyph(*font);
  scale.otherSpaces = OtherSpaceCodes(*font);
  return scale;
}

void BeginRecordGaps(LineGaps& gaps, bool sameLine, const int16_t* x,
                     const FontEntry* font) {
  if (gaps.gap == GapState::kOwnSpaces) return;
  if (!sameLine) gaps.gap = GapState::kClosed;
  if (x == nullptr) return;
  const auto jump = static_cast<int16_t>(static_cast<uint16_t>(*x) - gaps.pen);
  const GapScale& scale = GapScaleOf(gaps, font);
  const int64_t threshold = scale.between;
  if (threshold < 0 || jump > scale.column) {
    // Also a space the last glyph's own advance made due: the record goes on
    // somewhere else, past any space.
    gaps.gap = GapState::kClosed;
  } else if (gaps.penKnown && gaps.gap == GapState::kOpen && jump > threshold) {
    gaps.gap = GapState::kDue;
  }
  gaps.pen = static_cast<uint16_t>(*x);
  gaps.penKnown = true;
}

RecordMeasure::RecordMeasure(LineGaps& gaps, const FontEntry* font) {
  const GapScale& figures = GapScaleOf(gaps, font);
  threshold = figures.inRecord;
  if (threshold < 0) return;
  natural = NaturalAdvances(*font);
  measuredCount = font->codeCount;
  spaceGlyph = SpaceGlyph(*font);
  codes = font->codes;
  otherSpaces = OtherSpaceCodes(*font);
  scale = figures.scale;
}

void RecordMeasure::Add(uint32_t i, uint32_t glyph, int32_t glyphAdvance) {
  index[i] = glyph;
  advance[i] = glyphAdvance;
  ownSpace = ownSpace || glyph == spaceGlyph;
  const int32_t over =
      ExcessOf(natural, measuredCount, scale, glyph, glyphAdvance);
  excess[i] = over;
  if (over == kUnmeasured) return;
  ++measured;
  least = std::min<int64_t>(least, over);
  most = std::max<int64_t>(most, over);
}

void RecordMeasure::AddBuffered(const uint8_t* base, uint32_t count,
                                uint8_t glyphBits, uint8_t advanceBits) {
  if (advanceBits < 32) {
    MeasureRun<false>(*this, base, count, glyphBits, advanceBits);
  } else {
    MeasureRun<true>(*this, base, count, glyphBits, advanceBits);
  }
}

void DeliverSpaced(Proc& proc, LineGaps& gaps, const FontEntry* font,
                   RecordMeasure& record, uint32_t count, uint16_t lineY) {
  const uint32_t* const index = record.index;
  const int32_t* const advance = record.advance;
  uint32_t moved = 0;
  for (uint32_t i = 0; i < count; ++i)
    moved += static_cast<uint32_t>(advance[i]);
  gaps.pen = static_cast<uint16_t>(gaps.pen + moved);
  if (font == nullptr) {
    gaps.gap = GapState::kClosed;  // glyphs nobody can read stand there
    return;
  }
  const uint16_t* const codes = font->codes;
  const uint32_t codeCount = font->codeCount;
  SaveRecord& save = proc.save;
  if (record.natural == nullptr) {
    // No metrics: the glyphs as without word spaces, and no gap after them.
    for (uint32_t i = 0; i < count; ++i) {
      if (index[i] >= codeCount) continue;
      const uint16_t code = codes[index[i]];
      CallChar(proc, code);
      save.lastY = lineY;
      gaps.gap = IsSpaceCode(code) ? GapState::kOwnSpaces : GapState::kClosed;
      if (gaps.gap == GapState::kOwnSpaces) {
        for (++i; i < count; ++i) {
          if (index[i] >= codeCount) continue;
          CallChar(proc, codes[index[i]]);
        }
      }
    }
    return;
  }
  // The record's own spacing: the lower median of its glyphs' excesses,
  // when it has two to compare. Letter-spacing widens every glyph alike
  // and outlines that overshoot their advance narrow them alike; a word
  // space widens one glyph in several. When no excess stands out from the
  // least one, the median cannot make any due, and is not looked for.
  const uint64_t measured = record.measured;
  const bool standsOut =
      measured >= 2 && record.most - record.least > record.threshold;
  if (!standsOut) {
    if (measured != 0) gaps.spacing = static_cast<int32_t>(record.least);
    // Nothing inside the record is due: its glyphs go out as they are, and
    // only a space due from before it and the gap after its last glyph are
    // left to weigh. Most records of most movies take this way. So does a
    // record with fewer than two glyphs to measure: without a spacing of
    // its own to compare with, no gap inside it tells (text scaled by its
    // matrix makes every advance look wide).
    DeliverPlain(proc, gaps, font, record, count, lineY);
    return;
  }
  if (record.ownSpace) {
    // The tool wrote this line's spaces: its gaps are layout (a word kerned
    // tighter in one size than another, say), none of them a space.
    DeliverPlain(proc, gaps, font, record, count, lineY);
    return;
  }
  const int64_t spacing = LowerMedian(record, count);
  gaps.spacing = static_cast<int32_t>(spacing);  // an excess: an int32
  const int64_t due = spacing + record.threshold;
  GapState gap = gaps.gap;
  if (due >= 0 && gap != GapState::kOwnSpaces && record.plainCodes) {
    DeliverLine(proc, gaps, record, count, lineY, due);
    return;
  }
  uint32_t i = 0;
  if (due >= 0 && gap != GapState::kOwnSpaces) {
    // The common case in one tight loop: with a threshold of no less than 0
    // only a positive excess makes a space due (kUnmeasured never does, nor
    // an advance under half its glyph), so a glyph's gap is one compare.
    // Left at a space glyph or one outside the table, for the loop below.
    const int32_t* const excess = record.excess;
    bool pending = gap == GapState::kDue;
    bool delivered = false;
    for (; i < count; ++i) {
      const uint32_t glyph = index[i];
      if (glyph >= codeCount) break;
      const uint16_t code = codes[glyph];
      if (IsSpaceCode(code)) break;
      if (pending) CallChar(proc, kSpace);
      CallChar(proc, code);
      delivered = true;
      pending = excess[i] > due;
    }
    if (delivered) save.lastY = lineY;
    if (i == count) {
      gaps.gap = count == 0 ? gap
                 : pending  ? GapState::kDue
                            : GapAfter(excess[count - 1], advance[count - 1],
                                       INT64_MAX);
      return;
    }
    gap = i == 0 ? gap : pending ? GapState::kDue : GapState::kOpen;
    if (i > 0 && !pending) {
      gap = GapAfter(excess[i - 1], advance[i - 1], due);
    }
  }
  for (; i < count; ++i) {
    if (index[i] >= codeCount) {
      // Delivers nothing, so no gap beside it can be told apart from it.
      if (gap != GapState::kOwnSpaces) gap = GapState::kClosed;
      continue;
    }
    const uint16_t code = codes[index[i]];
    if (IsSpaceCode(code)) {
      gap = GapState::kOwnSpaces;
    } else if (gap == GapState::kDue) {
      CallChar(proc, kSpace);
    }
    CallChar(proc, code);
    save.lastY = lineY;
    if (gap != GapState::kOwnSpaces) {
      gap = GapAfter(record.excess[i], advance[i], due);
    }
  }
  gaps.gap = gap;
}

void KeepGapsAtStop(Proc& proc, const LineGaps& gaps) {
  proc.stopPenX = gaps.pen;
  proc.stopTextHeight = gaps.height;
  uint8_t flags =
      proc.extensions & static_cast<uint8_t>(~(kGapsKept | kGapBits));
  if (gaps.penKnown) {
    flags |= kGapsKept |
             static_cast<uint8_t>(static_cast<unsigned>(gaps.gap) << kGapShift);
  }
  proc.extensions = flags;
}

LineGaps ResumeGaps(const Proc& proc, bool kept) {
  LineGaps gaps;
  if (!kept || (proc.extensions & kGapsKept) == 0) {
    gaps.penKnown = false;
    return gaps;
  }
  gaps.pen = proc.stopPenX;
  gaps.height = proc.stopTextHeight;
  gaps.gap = static_cast<GapState>((proc.extensions & kGapBits) >> kGapShift);
  return gaps;
}

}  // namespace kx

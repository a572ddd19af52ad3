// guessed_row.cpp: a record laid out against a guessed spacing, checked
// before it is delivered.
#include "swf/guessed_row.h"

#include "host/host_routines.h"
#include "swf/glyph_entry.h"
#include "swf/glyph_metrics.h"

namespace kx {

namespace {

constexpr uint16_t kSpace = 0x20;

}  // namespace

bool DeliverGuessed(Proc& proc, LineGaps& gaps, const FontEntry* font,
                    const uint8_t* base, uint32_t count, uint8_t glyphBits,
                    uint8_t advanceBits, uint16_t lineY) {
  // (A text with spaces of its own is read as without word spaces.)
  if (count == 0 || font == nullptr || font->codeCount == 0 ||
      gaps.gap == GapState::kOwnSpaces) {
    return false;
  }
  const GapScale& scale = GapScaleOf(gaps, font);
  const int64_t threshold = scale.inRecord;
  if (threshold < 0 || scale.otherSpaces) return false;
  // The row is laid out with the due of a spacing just above low. It is the
  // row of every spacing in (low, high] when no excess lies between the
  // dues of the two ends; a spacing within a quarter threshold of the guess
  // is checked so, which takes the few twips records of one line differ by.
  const int64_t spread = threshold / 4;
  const int64_t low = int64_t{gaps.spacing} - spread - 1;
  const int64_t high = int64_t{gaps.spacing} + spread;
  const int64_t dueLow = low + threshold;
  const int64_t dueHigh = high + threshold;
  // kUnmeasured below low, and no negative due (the general loop's).
  if (low <= int64_t{kUnmeasured} || dueLow < 0 || dueHigh > INT32_MAX) {
    return false;
  }
  const uint16_t* const codes = font->codes;
  const uint16_t* const widths = scale.natural;
  const uint32_t covered = font->codeCount;
  const uint32_t space = scale.spaceGlyph;
  const uint64_t factor = scale.scale;
  const auto due = static_cast<int32_t>(dueLow);
  // The entries first, in a loop of their own: with the shifts' counts and
  // all that the row needs in one loop, x86-64's registers run out. A glyph
  // outside the table or the font's space sends the record the general
  // way at once (a text with space glyphs meets one in its first record).
  uint32_t slots[255];
  int32_t advance[255];
  {
    const unsigned dropIndex = 64u - glyphBits;
    const unsigned dropAdvance = 64u - advanceBits;
    const uint32_t entryBits = uint32_t{glyphBits} + advanceBits;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i, at += entryBits) {
      const uint64_t word = EntryWord(base, at);
      const uint32_t glyph = EntryGlyph(word, dropIndex);
      advance[i] = EntryAdvance(word, glyphBits, dropAdvance);
      if (glyph >= covered || glyph == space) return false;
      slots[i] = glyph;
    }
  }
  // Then the excesses and the row, in one pass without a branch on the
  // text: a space written each time and kept by adding 1 to the length
  // (DeliverLine's).
  int32_t excess[255];
  uint16_t line[2 * 255];
  const uint32_t opened = gaps.gap == GapState::kDue ? 1u : 0u;
  uint32_t pending = opened;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = slots[i];
    const uint16_t width = widths[slot];
    // Under 32 bits an advance exceeds any natural advance (at most 65535
    // units scaled by at most 64) by more than kUnmeasured, and by less
    // than INT32_MAX.
    const auto raw = static_cast<int32_t>(
        int64_t{advance[i]} - static_cast<int64_t>((width * factor) >> 20));
    const int32_t over =
        width == kUnknownAdvance || advance[i] == 0 ? kUnmeasured : raw;
    excess[i] = over;
    line[n] = kSpace;
    n += pending;
    line[n++] = codes[slot];
    pending = over > due ? 1u : 0u;
  }
  // The rest are counts in a loop the compiler makes vector compares:
  // where the pen goes, and the counts that place the record's spacing.
  // That is the least v with need excesses at most v (LowerMedian), so it
  // lies in (low, high] when fewer than need are at most low and need or
  // more at most high.
  const auto low32 = static_cast<int32_t>(low);
  const auto high32 = static_cast<int32_t>(high);
  const auto dueHigh32 = static_cast<int32_t>(dueHigh);
  uint32_t unseen = 0;
  uint32_t overLowEnd = 0;
  uint32_t overHighEnd = 0;
  uint32_t overHigh = 0;
  uint32_t moved = 0;
  for (uint32_t i = 0; i < count; ++i) {
    moved += static_cast<uint32_t>(advance[i]);
    const int32_t value = excess[i];
    unseen += value == kUnmeasured ? 1u : 0u;
    overLowEnd += value > low32 ? 1u : 0u;
    overHighEnd += value > high32 ? 1u : 0u;
    overHigh += value > dueHigh32 ? 1u : 0u;
  }
  const uint32_t atMostLow = count - overLowEnd;
  const uint32_t atMostHigh = count - overHighEnd;
  // Excesses over the row's due: the spaces laid out inside it, and the one
  // due after it.
  const uint32_t overLow = n - count - opened + pending;
  const uint32_t measured = count - unseen;
  if (measured < 2) {
    // No spacing to weigh against, so none inside the record is due
    // (DeliverPlain), nor after it: the row must hold none.
    if (overLow != 0) return false;
  } else {
    // The spacing in (low, high] and every due of it giving this row. With
    // the spacing so placed a record none of whose excesses stands out
    // (DeliverPlain's) has none over the due either.
    const uint32_t need = unseen + (measured - 1) / 2 + 1;
    if (atMostLow >= need || atMostHigh < need || overLow != overHigh) {
      return false;
    }
  }
  gaps.pen = static_cast<uint16_t>(gaps.pen + moved);
  for (uint32_t k = 0; k < n; ++k) CallChar(proc, line[k]);
  proc.save.lastY = lineY;
  gaps.gap = pending != 0
                 ? GapState::kDue
                 : GapAfter(excess[count - 1], advance[count - 1], INT64_MAX);
  return true;
}

}  // namespace kx

// guessed_row.cpp: a record laid out against a guessed spacing, checked
// before it is delivered.
#include "swf/guessed_row.h"

#include "host/host_routines.h"
#include "swf/row_layout.h"

namespace kx {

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
  RowFigures figures;
  figures.base = base;
  figures.count = count;
  figures.glyphBits = glyphBits;
  figures.advanceBits = advanceBits;
  figures.codes = font->codes;
  figures.widths = scale.natural;
  figures.covered = font->codeCount;
  figures.spaceGlyph = scale.spaceGlyph;
  figures.factor = scale.scale;
  figures.due = static_cast<int32_t>(dueLow);
  figures.low = static_cast<int32_t>(low);
  figures.high = static_cast<int32_t>(high);
  figures.dueHigh = static_cast<int32_t>(dueHigh);
  figures.opened = gaps.gap == GapState::kDue ? 1u : 0u;
  Row row;
  if (!LayOutRow(figures, row)) return false;
  // The record's spacing is the least v with need excesses at most v
  // (LowerMedian), so it lies in (low, high] when fewer than need are at
  // most low and need or more at most high.
  const uint32_t atMostLow = count - row.overLow;
  const uint32_t atMostHigh = count - row.overHigh;
  // Excesses over the row's due: the spaces laid out inside it, and the one
  // due after it.
  const uint32_t overDue = row.length - count - figures.opened + row.pending;
  const uint32_t measured = count - row.unseen;
  if (measured < 2) {
    // No spacing to weigh against, so none inside the record is due
    // (DeliverPlain), nor after it: the row must hold none.
    if (overDue != 0) return false;
  } else {
    // The spacing in (low, high] and every due of it giving this row. With
    // the spacing so placed a record none of whose excesses stands out
    // (DeliverPlain's) has none over the due either.
    const uint32_t need = row.unseen + (measured - 1) / 2 + 1;
    if (atMostLow >= need || atMostHigh < need || overDue != row.overDueHigh) {
      return false;
    }
  }
  gaps.pen = static_cast<uint16_t>(gaps.pen + row.moved);
  // Two calls a step: one loop branch for two characters.
  const uint32_t length = row.length;
  uint32_t k = 0;
  for (; k + 2 <= length; k += 2) {
    CallChar(proc, row.line[k]);
    CallChar(proc, row.line[k + 1]);
  }
  if (k < length) CallChar(proc, row.line[k]);
  proc.save.lastY = lineY;
  gaps.gap = row.pending != 0
                 ? GapState::kDue
                 : GapAfter(row.lastExcess, row.lastAdvance, INT64_MAX);
  return true;
}

}  // namespace kx

// word_spaces.cpp: gaps on a line measured against the glyphs' natural
// advances.
#include "swf/word_spaces.h"

#include <algorithm>

#include "host/host_routines.h"
#include "swf/extension_bits.h"
#include "swf/glyph_metrics.h"

namespace kx {

namespace {

// Thresholds in thousandths of the font's typical advance at the height in
// force. A word space is about half a typical glyph in text faces; the
// side bearings that outlines leave in the measure, and the rounding of
// advances to whole pixels, stay well below that.
constexpr int64_t kInRecordGap = 275;
constexpr int64_t kBetweenRecordsGap = 300;
// A jump to the next record of more than this is a column or a chart cell,
// not a space anybody typed.
constexpr int64_t kColumnGap = 4000;
constexpr uint16_t kSpace = 0x20;

// Flags of Proc::extensions a stop inside a list keeps.
constexpr uint8_t kGapsKept = 0x10;
constexpr unsigned kGapShift = 6;
constexpr uint8_t kGapBits = 0xC0;

bool IsSpaceCode(uint16_t code) {
  return code == kSpace || code == 0xA0 || code == 0x3000 ||
         (code >= 0x2000 && code <= 0x200B);
}

// The least gap that is a word space in this font at this height; none
// (-1) when the font has no natural advances or no height is known.
int64_t Threshold(const FontEntry* font, uint16_t height,
                  int64_t perThousand) {
  if (font == nullptr || height == 0) return -1;
  const uint16_t typical = TypicalAdvance(*font);
  if (typical == kUnknownAdvance) return -1;
  return int64_t{typical} * height * perThousand / (int64_t{font->emSquare} * 1000);
}

}  // namespace

void BeginRecordGaps(LineGaps& gaps, bool sameLine, const int16_t* x,
                     const FontEntry* font) {
  if (!sameLine) gaps.gap = GapState::kClosed;
  if (x == nullptr) return;
  const auto jump = static_cast<int16_t>(static_cast<uint16_t>(*x) - gaps.pen);
  const int64_t threshold = Threshold(font, gaps.height, kBetweenRecordsGap);
  if (threshold < 0 || jump > Threshold(font, gaps.height, kColumnGap)) {
    // Also a space the last glyph's own advance made due: the record goes on
    // somewhere else, past any space.
    gaps.gap = GapState::kClosed;
  } else if (gaps.penKnown && gaps.gap == GapState::kOpen &&
             jump > threshold) {
    gaps.gap = GapState::kDue;
  }
  gaps.pen = static_cast<uint16_t>(*x);
  gaps.penKnown = true;
}

void DeliverSpaced(Proc& proc, LineGaps& gaps, const FontEntry* font,
                   const uint32_t* index, const int32_t* advance,
                   uint32_t count, uint16_t lineY) {
  uint32_t moved = 0;
  for (uint32_t i = 0; i < count; ++i) moved += static_cast<uint32_t>(advance[i]);
  const uint16_t start = gaps.pen;
  gaps.pen = static_cast<uint16_t>(start + moved);
  if (font == nullptr) {
    gaps.gap = GapState::kClosed;  // glyphs nobody can read stand there
    return;
  }
  const int64_t threshold = Threshold(font, gaps.height, kInRecordGap);
  const uint16_t* natural = threshold >= 0 ? NaturalAdvances(*font) : nullptr;
  const uint32_t codeCount = font->codeCount;
  const int64_t height = gaps.height;
  const int64_t em = font->emSquare;
  auto excess = [&](uint32_t i) -> int64_t {
    return int64_t{advance[i]} - int64_t{natural[index[i]]} * height / em;
  };
  auto measured = [&](uint32_t i) {
    return index[i] < codeCount && natural[index[i]] != kUnknownAdvance;
  };
  // The record's own spacing: the lower median of its glyphs' excesses,
  // when it has two to compare. Letter-spacing widens every glyph alike
  // and outlines that overshoot their advance narrow them alike; a word
  // space widens one glyph in several.
  int64_t spacing = 0;
  if (natural != nullptr) {
    int64_t excesses[255];
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (measured(i)) excesses[seen++] = excess(i);
    }
    if (seen >= 2) {
      int64_t* const middle = excesses + (seen - 1) / 2;
      std::nth_element(excesses, middle, excesses + seen);
      spacing = *middle;
    }
  }
  SaveRecord& save = proc.save;
  for (uint32_t i = 0; i < count; ++i) {
    if (index[i] >= codeCount) {
      // Delivers nothing, so no gap beside it can be told apart from it.
      gaps.gap = GapState::kClosed;
      continue;
    }
    const uint16_t code = font->codes[index[i]];
    if (IsSpaceCode(code)) {
      CallChar(proc, code);
      save.lastY = lineY;
      gaps.gap = GapState::kClosed;
      continue;
    }
    if (gaps.gap == GapState::kDue && natural != nullptr) {
      CallChar(proc, kSpace);
    }
    CallChar(proc, code);
    save.lastY = lineY;
    if (natural == nullptr || !measured(i)) {
      gaps.gap = GapState::kClosed;  // nothing to measure a gap after it by
    } else if (2 * -excess(i) > advance[i] - excess(i)) {
      // Advances under half the glyph's width are no layout (a chart of
      // glyphs, say, each placed on its own): no gap after it means a thing.
      gaps.gap = GapState::kClosed;
    } else if (excess(i) - spacing > threshold) {
      gaps.gap = GapState::kDue;
    } else {
      gaps.gap = GapState::kOpen;
    }
  }
}

void KeepGapsAtStop(Proc& proc, const LineGaps& gaps) {
  proc.stopPenX = gaps.pen;
  proc.stopTextHeight = gaps.height;
  uint8_t flags = proc.extensions & static_cast<uint8_t>(~(kGapsKept | kGapBits));
  if (gaps.penKnown) {
    flags |= kGapsKept |
             static_cast<uint8_t>(static_cast<unsigned>(gaps.gap) << kGapShift);
  }
  proc.extensions = flags;
}

LineGaps ResumeGaps(const Proc& proc, uint32_t at) {
  LineGaps gaps;
  if ((proc.extensions & kGapsKept) == 0 || proc.stopPos != at) {
    gaps.penKnown = false;
    return gaps;
  }
  gaps.pen = proc.stopPenX;
  gaps.height = proc.stopTextHeight;
  gaps.gap = static_cast<GapState>((proc.extensions & kGapBits) >> kGapShift);
  return gaps;
}

}  // namespace kx

// learned_advances.cpp: the smallest advance each glyph of a font is drawn
// with, from the static text after the font's tag.
#include "swf/learned_advances.h"

#include <algorithm>

#include "input/bit_fields.h"
#include "swf/font_table.h"
#include "swf/glyph_metrics.h"
#include "swf/learned_word_gap.h"
#include "swf/tag_codes.h"
#include "swf/text_record.h"

namespace kx {

namespace {

bool IsStaticText(uint32_t code) {
  return code == static_cast<uint32_t>(TagCode::DefineText) ||
         code == static_cast<uint32_t>(TagCode::DefineText2);
}

// A learned advance that exceeds the outline's edge and the usual side
// bearing by more than this (thousandths of the typical advance; about a
// third of a word space) was never drawn without a space after it: a full
// stop, a comma. Tuned on the tune half of the corpus.
constexpr int64_t kHeldSpace = 150;

// The learning slots of a font, after its metrics (glyph_metrics.h).
enum LearnSlot : uint32_t {
  kFromLow,
  kFromHigh,
  kState,  // LearnState
  kSeen,   // 1: a static text was scanned for it
  kDrawnLow,
  kDrawnHigh,
  kOtherSpaces,  // the room's first slot, kept while the room is in use
  kWordGap,      // the font's learned word gap (learned_word_gap.h); 0 none
  kGapCounts,    // kGapBins counts, while its gaps are measured
  kSlotsUsed = kGapCounts + kGapBins,
};
static_assert(kSlotsUsed == kLearnSlots);
// The advances are learned first, then the gaps they leave in the same
// window of text are measured (learned_word_gap.h).
enum LearnState : uint16_t {
  kLearned = 0,
  kToLearn = 1,
  kLearning = 2,
  kToMeasure = 3,
  kMeasuring = 4,
};
enum class Pass { kAdvances, kGaps };
LearnState Waiting(Pass pass) {
  return pass == Pass::kAdvances ? kToLearn : kToMeasure;
}
LearnState Active(Pass pass) {
  return pass == Pass::kAdvances ? kLearning : kMeasuring;
}

uint16_t* SlotsOf(const FontEntry& font) {
  return font.codes + font.codeCount + 2 * uint32_t{font.codeCount} + 2;
}
uint32_t Get32(const uint16_t* slots, uint32_t low) {
  return slots[low] | uint32_t{slots[low + 1]} << 16;
}
void Put32(uint16_t* slots, uint32_t low, uint32_t value) {
  slots[low] = static_cast<uint16_t>(value);
  slots[low + 1] = static_cast<uint16_t>(value >> 16);
}

// The font, null unless it is in this pass of its learning and (when only
// is set) is only.
const FontEntry* Learner(const FontEntry* font, const FontEntry* only,
                         Pass pass) {
  if (font == nullptr || font->emSquare == 0 || font->codeCount == 0) {
    return nullptr;
  }
  if (only != nullptr && font != only) return nullptr;
  return SlotsOf(*font)[kState] == Active(pass) ? font : nullptr;
}

// The gaps of one record of a measuring font, its entries decoded.
void MeasureRecord(InputBuffer& reader, const FontEntry& font, uint16_t height,
                   int glyphs, uint8_t glyphBits, uint8_t advanceBits,
                   const int16_t* x, const int16_t* y, GapLine& line) {
  uint32_t glyph[255];
  int32_t advance[255];
  BitCursor cursor = BeginBitRun(reader);
  for (int i = 0; i < glyphs; ++i) {
    glyph[i] = BufGetBits(reader, glyphBits, cursor);
    advance[i] = BufGetSignedBits(reader, advanceBits, cursor);
  }
  EndBitRun(reader, cursor);
  AddRecordGaps(font, height, glyph, advance, static_cast<uint32_t>(glyphs),
                x, y, line, SlotsOf(font) + kGapCounts);
}

// One DefineText body up to end, for the fonts in this pass (only that one
// when only is set), each glyph at a known height counted in its font's
// glyphs drawn. Learning advances, it lowers the font's least[glyph] to its
// advance in font units; measuring gaps, it counts the record's gaps.
void ScanText(InputBuffer& reader, const Proc& proc, uint32_t code,
              uint64_t end, const FontEntry* only, Pass pass) {
  (void)BufGetU16(reader);  // CharacterID
  Rect bounds;
  (void)BufGetRect(reader, bounds);
  SkipMatrix(reader);
  const auto glyphBits = static_cast<uint8_t>(BufGetByte(reader));
  const auto advanceBits = static_cast<uint8_t>(BufGetByte(reader));
  if (glyphBits > 32 || advanceBits > 32) return;
  const FontEntry* font = nullptr;
  uint16_t height = 0;
  GapLine line;
  while (BufTell(reader) < end) {
    const int flags = BufGetByte(reader);
    if (flags < 0 || (flags & kRecordType) == 0) return;
    if ((flags & kHasFont) != 0) {
      font = Learner(FindFont(proc, BufGetU16(reader)), only, pass);
    }
    if ((flags & kHasColor) != 0) {
      (void)BufSeek(reader, code == static_cast<uint32_t>(TagCode::DefineText2) ? 4 : 3, kSeekRelative);
    }
    int16_t x = 0;
    int16_t y = 0;
    const bool hasX = (flags & kHasXOffset) != 0;
    const bool hasY = (flags & kHasYOffset) != 0;
    if (hasX) x = static_cast<int16_t>(BufGetU16(reader));
    if (hasY) y = static_cast<int16_t>(BufGetU16(reader));
    if ((flags & kHasFont) != 0) height = BufGetU16(reader);
    const int glyphs = BufGetByte(reader);
    if (glyphs < 0) return;
    const uint64_t bits = uint64_t(glyphs) * (glyphBits + advanceBits);
    if (BufTell(reader) + (bits + 7) / 8 > end) return;
    if (font == nullptr || height == 0) {
      (void)BufSeek(reader, static_cast<uint32_t>((bits + 7) / 8),
                    kSeekRelative);
      ForgetLine(line);
      continue;
    }
    uint16_t* const slots = SlotsOf(*font);
    // Saturating: only its comparison with the count wanted matters.
    const uint64_t drawn = uint64_t{Get32(slots, kDrawnLow)} + glyphs;
    Put32(slots, kDrawnLow,
          static_cast<uint32_t>(std::min<uint64_t>(drawn, 0xFFFFFFFFu)));
    if (pass == Pass::kGaps) {
      MeasureRecord(reader, *font, height, glyphs, glyphBits, advanceBits,
                    hasX ? &x : nullptr, hasY ? &y : nullptr, line);
      continue;
    }
    const uint32_t count = font->codeCount;
    const uint16_t emSquare = font->emSquare;
    uint16_t* const least = font->codes + 2 * count + 1;
    BitCursor cursor = BeginBitRun(reader);
    for (int i = 0; i < glyphs; ++i) {
      const uint32_t glyph = BufGetBits(reader, glyphBits, cursor);
      const int32_t advance = BufGetSignedBits(reader, advanceBits, cursor);
      if (glyph >= count || advance <= 0) continue;
      // Text scaled up by its matrix can draw advances past the units'
      // range: those measure nothing here.
      const uint64_t units = uint64_t(advance) * emSquare / height;
      if (units >= kUnknownAdvance) continue;
      least[glyph] =
          static_cast<uint16_t>(std::min<uint64_t>(least[glyph], units));
    }
    EndBitRun(reader, cursor);
  }
}

bool IsDigit(uint16_t code) { return code >= '0' && code <= '9'; }

void FromLeast(uint16_t* natural, const uint16_t* least,
               const uint16_t* bearings, uint32_t count);
void LiftDigits(const uint16_t* codes, uint16_t* natural, uint32_t count);

// The lower median of value(i) over the i < count that have one (value
// answers false for the others), found by halving the range of 17-bit
// values rather than sorting a copy: the scan has no room for one.
template <typename Value>
int64_t LowerMedian(uint32_t count, Value value) {
  uint32_t n = 0;
  int64_t v = 0;
  for (uint32_t i = 0; i < count; ++i) n += value(i, v) ? 1 : 0;
  if (n == 0) return kUnknownAdvance;
  const uint32_t rank = (n + 1) / 2;  // the rank-th smallest
  int64_t low = -0x10000;
  int64_t high = 0x10000;  // the answer lies in (low, high]
  while (high - low > 1) {
    const int64_t mid = low + (high - low) / 2;
    uint32_t atMost = 0;
    for (uint32_t i = 0; i < count; ++i) {
      atMost += value(i, v) && v <= mid ? 1 : 0;
    }
    if (atMost >= rank) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return high;
}

}  // namespace

uint16_t LearnedWordGap(const FontEntry& font) {
  if (font.emSquare == 0 || font.codes == nullptr || font.codeCount == 0) {
    return 0;
  }
  const uint16_t* const slots = SlotsOf(font);
  return slots[kState] == kLearned ? slots[kWordGap] : 0;
}

void MarkToLearn(Proc& proc, uint16_t* natural, uint32_t count, uint32_t from) {
  if (count == 0) return;
  uint16_t* const slots = natural + 2 * count + 2;
  Put32(slots, kFromLow, from);
  slots[kState] = kToLearn;
  SetFontsToLearn(proc, true);
}

namespace {

uint64_t FromOf(const uint16_t* slots) { return Get32(slots, kFromLow); }

uint64_t StopOf(const Proc& proc, const uint16_t* slots) {
  return std::min<uint64_t>(proc.streamEnd, FromOf(slots) + kLearnScanBytes);
}

void BeginLearning(const FontEntry& font) {
  uint16_t* const slots = SlotsOf(font);
  uint16_t* const least = font.codes + 2 * uint32_t{font.codeCount} + 1;
  // The room's first slot tells of the font's spaces once learning is done.
  slots[kOtherSpaces] = least[0];
  std::fill(least, least + font.codeCount, kUnknownAdvance);
  slots[kSeen] = 0;
  Put32(slots, kDrawnLow, 0);
  slots[kState] = kLearning;
}

void EndLearning(const FontEntry& font) {
  uint16_t* const slots = SlotsOf(font);
  const uint32_t count = font.codeCount;
  uint16_t* const natural = font.codes + count;
  uint16_t* const least = natural + count + 1;
  if (slots[kSeen] != 0) {
    FromLeast(natural, least, LeftBearings(natural, count), count);
  }
  LiftDigits(font.codes, natural, count);
  least[0] = slots[kOtherSpaces];
  // The gaps these advances leave are measured over the same text.
  slots[kState] = slots[kSeen] != 0 ? kToMeasure : kLearned;
}

void BeginMeasuring(const FontEntry& font) {
  uint16_t* const slots = SlotsOf(font);
  std::fill(slots + kGapCounts, slots + kGapCounts + kGapBins, uint16_t{0});
  Put32(slots, kDrawnLow, 0);
  slots[kState] = kMeasuring;
}

void EndMeasuring(const FontEntry& font) {
  uint16_t* const slots = SlotsOf(font);
  slots[kWordGap] = WordGapFrom(slots + kGapCounts);
  slots[kState] = kLearned;
}

void Begin(const FontEntry& font, Pass pass) {
  if (pass == Pass::kAdvances) {
    BeginLearning(font);
  } else {
    BeginMeasuring(font);
  }
}

void End(const FontEntry& font, Pass pass) {
  if (pass == Pass::kAdvances) {
    EndLearning(font);
  } else {
    EndMeasuring(font);
  }
}

bool Marked(const FontEntry& font) {
  return font.emSquare != 0 && font.codeCount > 0 && font.codes != nullptr;
}

// One walk of the tags from start, the position of the earliest font
// waiting for this pass. A font joins when the walk reaches its tag's end
// and leaves as its own scan would have ended; a font whose tag's end the
// walk steps past waits for a walk of its own. The gaps are measured over
// the start of the text the advances were learned from: the same window,
// ended sooner by its count of glyphs drawn.
void LearnFrom(InputBuffer& reader, Proc& proc, uint32_t first,
               uint64_t start, Pass pass) {
  FontEntry* const fonts = proc.fontTable;
  const uint32_t last = proc.fontCount;
  uint64_t at = start;
  for (;;) {
    uint32_t live = 0;
    bool later = false;
    for (uint32_t f = first; f < last; ++f) {
      if (!Marked(fonts[f])) continue;
      uint16_t* const slots = SlotsOf(fonts[f]);
      if (slots[kState] == Waiting(pass) && FromOf(slots) == at) {
        Begin(fonts[f], pass);
      }
      if (slots[kState] == Active(pass)) {
        const uint64_t enough =
            uint64_t{fonts[f].codeCount} * (pass == Pass::kAdvances
                                                ? kLearnGlyphsPerGlyph
                                                : kGapGlyphsPerGlyph);
        if (at + 2 <= StopOf(proc, slots) && Get32(slots, kDrawnLow) < enough) {
          ++live;
        } else {
          End(fonts[f], pass);
        }
      } else if (slots[kState] == Waiting(pass) && FromOf(slots) > at) {
        later = true;
      }
    }
    if (live == 0 && !later) break;
    (void)BufSeek(reader, static_cast<uint32_t>(at), kSeekAbsolute);
    const uint16_t word = BufGetU16(reader);
    uint64_t length = word & kLongLengthMarker;
    if (length == kLongLengthMarker) length = BufGetU32(reader);
    const uint32_t code = word >> 6;
    const uint64_t body = BufTell(reader);
    const uint64_t end = body + length;
    if (code == 0 || body <= at || end > proc.streamEnd) break;
    if (IsStaticText(code) && live > 0) {
      // Each font reads the tag up to its own window's end: one reading for
      // all unless a window ends inside the tag.
      bool cut = false;
      for (uint32_t f = first; f < last; ++f) {
        if (Learner(&fonts[f], nullptr, pass) != nullptr &&
            StopOf(proc, SlotsOf(fonts[f])) < end) {
          cut = true;
        }
      }
      for (uint32_t f = first; f < last; ++f) {
        if (Learner(&fonts[f], nullptr, pass) == nullptr) continue;
        SlotsOf(fonts[f])[kSeen] = 1;
        if (cut) {
          (void)BufSeek(reader, static_cast<uint32_t>(body), kSeekAbsolute);
          ScanText(reader, proc, code,
                   std::min(end, StopOf(proc, SlotsOf(fonts[f]))), &fonts[f],
                   pass);
        }
      }
      if (!cut) ScanText(reader, proc, code, end, nullptr, pass);
    }
    at = end;
  }
  for (uint32_t f = first; f < last; ++f) {
    if (Marked(fonts[f]) && SlotsOf(fonts[f])[kState] == Active(pass)) {
      End(fonts[f], pass);
    }
  }
}

}  // namespace

void LearnMarkedFonts(InputBuffer& reader, Proc& proc) {
  if (!FontsToLearn(proc)) return;
  const uint32_t back = BufTell(reader);
  for (const Pass pass : {Pass::kAdvances, Pass::kGaps}) {
    for (;;) {
      uint32_t first = proc.fontCount;
      uint64_t start = 0;
      for (uint32_t f = 0; f < proc.fontCount; ++f) {
        const FontEntry& font = proc.fontTable[f];
        if (!Marked(font) || SlotsOf(font)[kState] != Waiting(pass)) continue;
        if (first == proc.fontCount || FromOf(SlotsOf(font)) < start) {
          start = FromOf(SlotsOf(font));
        }
        first = std::min(first, f);
      }
      if (first == proc.fontCount) break;
      LearnFrom(reader, proc, first, start, pass);
    }
  }
  (void)BufSeek(reader, back, kSeekAbsolute);
  SetFontsToLearn(proc, false);
}

namespace {

// Each glyph's natural advance from its edge (natural), its left bearing
// and the least advance it is drawn with.
void FromLeast(uint16_t* natural, const uint16_t* least,
               const uint16_t* bearings, uint32_t count) {
  // The side bearing the edges leave out, as most glyphs show it, and the
  // scale of the font, both from the glyphs whose edge and least advance
  // are known.
  uint64_t sum = 0;
  uint32_t n = 0;
  const int64_t usual = LowerMedian(count, [&](uint32_t i, int64_t& v) {
    if (natural[i] == kUnknownAdvance || least[i] == kUnknownAdvance) {
      return false;
    }
    v = int64_t{least[i]} - natural[i];
    return true;
  });
  // Most glyphs drawn narrower than their outlines: the outlines reach past
  // the advances (or lie off their origin), so an edge is no floor for a
  // width, and the least advance drawn is the surer one.
  const bool overhang = usual < 0;
  const int64_t side = usual;
  for (uint32_t i = 0; i < count; ++i) {
    if (natural[i] == kUnknownAdvance || least[i] == kUnknownAdvance) continue;
    sum += least[i];
    ++n;
  }
  if (n == 0) return;
  const auto mean = static_cast<int64_t>(sum / n);
  const int64_t held = mean * kHeldSpace / 1000;
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t edge = natural[i];
    const int64_t drawn = least[i];
    int64_t width = kUnknownAdvance;
    if (edge != kUnknownAdvance) width = edge + side;
    // A narrow glyph set in room of its own (an l of a monospaced face, say)
    // has as much room to its right as to its left: drawn that much wider
    // than its outline it is not drawn before a space. A wide glyph that
    // starts far right of its origin leans (an italic) and has none.
    const bool narrow = edge != kUnknownAdvance && 2 * (edge - bearings[i]) <= mean;
    const int64_t room = narrow ? std::max<int64_t>(side, bearings[i]) : side;
    if (drawn != kUnknownAdvance &&
        (edge == kUnknownAdvance || drawn <= edge + room + held)) {
      // Drawn narrower than its outline: kerned, or set tight by a tool;
      // the outline's edge is the surer width.
      width = edge != kUnknownAdvance && !overhang ? std::max(drawn, edge)
                                                   : drawn;
    }
    if (width != kUnknownAdvance) {
      natural[i] = static_cast<uint16_t>(
          std::clamp<int64_t>(width, 1, kUnknownAdvance - 1));
    }
  }
}

// Digits: at least the advance most of them share (tabular digits all do),
// so that a narrow 1 does not split a number.
void LiftDigits(const uint16_t* codes, uint16_t* natural, uint32_t count) {
  const int64_t digit = LowerMedian(count, [&](uint32_t i, int64_t& v) {
    if (!IsDigit(codes[i]) || natural[i] == kUnknownAdvance) return false;
    v = natural[i];
    return true;
  });
  if (digit == kUnknownAdvance) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (IsDigit(codes[i]) && natural[i] != kUnknownAdvance) {
      natural[i] = static_cast<uint16_t>(std::max<int64_t>(natural[i], digit));
    }
  }
}

}  // namespace

}  // namespace kx

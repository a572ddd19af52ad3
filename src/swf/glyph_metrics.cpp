// glyph_metrics.cpp: natural advances from advance tables and outlines, and
// the DefineFont extents that wait for their codes.
#include "swf/glyph_metrics.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "host/host_memory.h"
#include "input/bit_fields.h"
#include "swf/font_table.h"
#include "swf/tag_codes.h"

namespace kx {

namespace {

constexpr uint32_t kNewStyles = 0x10;
constexpr uint32_t kLineStyle = 0x08;
constexpr uint32_t kFillStyle1 = 0x04;
constexpr uint32_t kFillStyle0 = 0x02;
constexpr uint32_t kMoveTo = 0x01;
// The shortest shape record is 6 bits: this many records at most fit a byte
// count, so a walk through garbage stays linear in the bytes it covers.
constexpr uint64_t kRecordsPerByte = 2;

uint16_t AsAdvance(int64_t value) {
  if (value <= 0) return kUnknownAdvance;
  return static_cast<uint16_t>(std::min<int64_t>(value, kUnknownAdvance - 1));
}

// A left bearing: the least x an outline reaches, 0 when it reaches left of
// its origin.
uint16_t AsBearing(int64_t value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, kUnknownAdvance - 1));
}

// One glyph's SHAPE from a byte boundary: the largest x its edges reach,
// and the least (control points lie off the outline and are left out). false
// when the shape reaches limit or the input's end, spends the budget, or
// holds new styles, which no glyph outline has: the glyphs after it are not
// where this reading would look for them.
bool ReadRightEdge(InputBuffer& reader, uint64_t limit, uint64_t& budget,
                   uint16_t& edge, uint16_t& bearing) {
  BitCursor cursor = BeginBitRun(reader);
  const auto fillBits = static_cast<uint8_t>(BufGetBits(reader, 4, cursor));
  const auto lineBits = static_cast<uint8_t>(BufGetBits(reader, 4, cursor));
  int64_t x = 0;
  int64_t right = 0;
  int64_t left = 0;
  bool inked = false;
  for (;;) {
    if (budget == 0 || cursor.aheadMissing || BufTell(reader) > limit) {
      return false;
    }
    --budget;
    if (BufGetBits(reader, 1, cursor) == 0) {
      const uint32_t flags = BufGetBits(reader, 5, cursor);
      if (flags == 0) break;
      if ((flags & kNewStyles) != 0) return false;
      if ((flags & kMoveTo) != 0) {
        const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
        x = BufGetSignedBits(reader, bits, cursor);
        (void)BufGetSignedBits(reader, bits, cursor);
      }
      if ((flags & kFillStyle0) != 0)
        (void)BufGetBits(reader, fillBits, cursor);
      if ((flags & kFillStyle1) != 0)
        (void)BufGetBits(reader, fillBits, cursor);
      if ((flags & kLineStyle) != 0) (void)BufGetBits(reader, lineBits, cursor);
      continue;
    }
    const int64_t from = x;
    const bool straight = BufGetBits(reader, 1, cursor) != 0;
    const auto bits = static_cast<uint8_t>(BufGetBits(reader, 4, cursor) + 2);
    if (straight) {
      if (BufGetBits(reader, 1, cursor) != 0) {  // general line
        x += BufGetSignedBits(reader, bits, cursor);
        (void)BufGetSignedBits(reader, bits, cursor);
      } else if (BufGetBits(reader, 1, cursor) == 0) {  // horizontal
        x += BufGetSignedBits(reader, bits, cursor);
      } else {
        (void)BufGetSignedBits(reader, bits, cursor);
      }
    } else {
      x += BufGetSignedBits(reader, bits, cursor);  // control
      (void)BufGetSignedBits(reader, bits, cursor);
      x += BufGetSignedBits(reader, bits, cursor);  // anchor
      (void)BufGetSignedBits(reader, bits, cursor);
    }
    right = inked ? std::max(right, x) : x;
    left = std::min(inked ? left : from, std::min(from, x));
    inked = true;
  }
  EndBitRun(reader, cursor);
  edge = inked ? AsAdvance(right) : kUnknownAdvance;
  bearing = inked ? AsBearing(left) : 0;
  return true;
}

WaitingFont* FreeSlot(const Proc& proc) {
  uint32_t slots = 0;
  WaitingFont* slot = WaitingFonts(proc, slots);
  for (uint32_t i = 0; i < slots; ++i) {
    if (slot[i].handle == 0) return &slot[i];
  }
  return nullptr;
}

}  // namespace

uint16_t EmSquareOf(uint32_t code) {
  return code == static_cast<uint32_t>(TagCode::DefineFont3) ? kEmSquareFont3
                                                             : kEmSquare;
}

const uint16_t* NaturalAdvances(const FontEntry& font) {
  return font.emSquare != 0 && font.codes != nullptr
             ? font.codes + font.codeCount
             : nullptr;
}

uint16_t TypicalAdvance(const FontEntry& font) {
  const uint16_t* natural = NaturalAdvances(font);
  return natural != nullptr ? natural[font.codeCount] : kUnknownAdvance;
}

uint32_t SpaceGlyph(const FontEntry& font) {
  const uint16_t* natural = NaturalAdvances(font);
  const uint16_t stored =
      natural != nullptr ? natural[2 * font.codeCount + 1] : 0;
  return stored == 0 ? kNoSpaceGlyph : uint32_t{stored} - 1;
}

bool OtherSpaceCodes(const FontEntry& font) {
  const uint16_t* natural = NaturalAdvances(font);
  return natural == nullptr || font.codeCount == 0 ||
         natural[font.codeCount + 1] != 0;
}

void SetTypicalAdvance(const uint16_t* codes, uint16_t* advances,
                       uint32_t count) {
  uint32_t space = 0;
  while (space < count && codes[space] != 0x20) ++space;
  if (count > 0) {
    bool other = false;
    for (uint32_t i = 0; i < count; ++i) {
      other = other || (i != space && IsSpaceCode(codes[i]));
    }
    advances[count + 1] = other ? 1 : 0;
  }
  advances[2 * count + 1] =
      static_cast<uint16_t>(space < count ? space + 1 : 0);
  uint64_t sum = 0;
  uint32_t known = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (advances[i] == kUnknownAdvance) continue;
    sum += advances[i];
    ++known;
  }
  advances[count] =
      known == 0 ? kUnknownAdvance : static_cast<uint16_t>(sum / known);
}

void ReadGlyphExtents(InputBuffer& reader, uint16_t* out, uint32_t count,
                      bool wideOffsets, std::optional<uint32_t> lastEnd,
                      uint64_t limit, uint16_t* bearings) {
  if (bearings != nullptr) std::fill(bearings, bearings + count, uint16_t{0});
  const uint32_t table = BufTell(reader);
  // Offsets past limit are not there to read.
  const uint32_t width = wideOffsets ? 4 : 2;
  const uint64_t inside = limit > table ? (limit - table) / width : 0;
  if (inside < uint64_t{count} + (lastEnd ? 0 : 1)) {
    const uint64_t fit = lastEnd ? inside : (inside > 0 ? inside - 1 : 0);
    std::fill(out + fit, out + count, kUnknownAdvance);
    count = static_cast<uint32_t>(fit);
  }
  auto nextOffset = [&]() -> uint32_t {
    return wideOffsets ? BufGetU32(reader) : BufGetU16(reader);
  };
  // First the length of each shape, into out: shapes are read by their
  // offsets, since tools write shapes shorter than their records (a space
  // glyph of one byte) that a reading from one shape into the next would
  // lose its way in. A glyph whose offsets run backwards, or whose shape is
  // longer than a glyph ever is, ends the reading.
  uint32_t lengths = 0;
  const uint32_t first = count > 0 ? nextOffset() : 0;
  uint32_t at = first;
  while (lengths < count) {
    const uint32_t next =
        lengths + 1 == count && lastEnd ? *lastEnd : nextOffset();
    if (next < at || next - at >= kUnknownAdvance) break;
    out[lengths++] = static_cast<uint16_t>(next - at);
    at = next;
  }
  uint64_t shape = uint64_t{table} + first;
  uint64_t budget =
      (limit > shape ? limit - shape : 0) * kRecordsPerByte + count;
  uint32_t read = 0;
  for (; read < lengths && shape < limit; ++read) {
    const uint64_t end = std::min(shape + out[read], limit);
    (void)BufSeek(reader, static_cast<uint32_t>(shape), kSeekAbsolute);
    uint16_t bearing = 0;
    if (!ReadRightEdge(reader, end, budget, out[read], bearing)) {
      out[read] = kUnknownAdvance;
      bearing = 0;
    }
    if (bearings != nullptr) bearings[read] = bearing;
    shape = end;
  }
  std::fill(out + read, out + count, kUnknownAdvance);
}

void ReadAdvanceTable(InputBuffer& reader, uint16_t* out, uint32_t count,
                      uint64_t limit) {
  const uint32_t at = BufTell(reader);
  const uint64_t inside = limit > at ? (limit - at) / 2 : 0;
  const auto readable =
      static_cast<uint32_t>(std::min<uint64_t>(inside, count));
  for (uint32_t i = 0; i < readable; ++i) {
    out[i] = AsAdvance(static_cast<int16_t>(BufGetU16(reader)));
  }
  std::fill(out + readable, out + count, kUnknownAdvance);
}

void DoFont1(InputBuffer& reader, uint32_t length, Proc& proc) {
  const uint32_t bodyStart = BufTell(reader);
  const uint64_t limit =
      std::min<uint64_t>(uint64_t{bodyStart} + length, proc.streamEnd);
  if (length < 4) return;
  const uint16_t fontId = BufGetU16(reader);
  if (FindFont(proc, fontId) != nullptr ||
      FindWaiting(proc, fontId) != nullptr) {
    return;  // its outlines are read once
  }
  // The first offset, counted from the OffsetTable, is the table's size:
  // two bytes a glyph. The block, an edge and a left bearing a glyph, is
  // bounded by twice the tag's size.
  const uint16_t firstShape = BufGetU16(reader);
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(
      firstShape / 2, (limit - std::min<uint64_t>(limit, bodyStart + 2)) / 2));
  if (count == 0 || !EnsureFontTable(proc)) return;
  WaitingFont* slot = FreeSlot(proc);
  if (slot == nullptr) return;
  SYSHandle handle = 0;
  auto* extents = static_cast<uint16_t*>(GrowBlock(count * 4, handle));
  if (extents == nullptr) return;
  (void)BufSeek(reader, bodyStart + 2, kSeekAbsolute);
  ReadGlyphExtents(reader, extents, count, false, length - 2, limit,
                   extents + count);
  *slot = WaitingFont{fontId, static_cast<uint16_t>(count), 0, handle, extents};
}

const WaitingFont* FindWaiting(const Proc& proc, uint16_t fontId) {
  uint32_t slots = 0;
  const WaitingFont* slot = WaitingFonts(proc, slots);
  for (uint32_t i = 0; i < slots; ++i) {
    if (slot[i].handle != 0 && slot[i].fontId == fontId) return &slot[i];
  }
  return nullptr;
}

void AdoptWaiting(Proc& proc, uint16_t fontId, uint16_t* metrics,
                  uint32_t count) {
  auto* slot = const_cast<WaitingFont*>(FindWaiting(proc, fontId));
  if (slot == nullptr) return;
  const uint32_t held = std::min<uint32_t>(slot->count, count);
  std::memcpy(metrics, slot->extents, held * sizeof(uint16_t));
  std::fill(metrics + held, metrics + count, kUnknownAdvance);
  uint16_t* const bearings = LeftBearings(metrics, count);
  std::memcpy(bearings, slot->extents + slot->count, held * sizeof(uint16_t));
  std::fill(bearings + held, bearings + count, uint16_t{0});
  MemRelease(slot->handle);
  *slot = WaitingFont{};
}

void ReleaseWaiting(Proc& proc) {
  uint32_t slots = 0;
  WaitingFont* slot = WaitingFonts(proc, slots);
  for (uint32_t i = 0; i < slots; ++i) {
    if (slot[i].handle != 0) MemRelease(slot[i].handle);
    slot[i] = WaitingFont{};
  }
}

}  // namespace kx

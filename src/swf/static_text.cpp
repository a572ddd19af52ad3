// static_text.cpp: DefineText, DefineText2 and their TEXTRECORDs.
#include "swf/static_text.h"

#include <algorithm>

#include "host/host_routines.h"
#include "input/bit_fields.h"
#include "swf/font_table.h"
#include "swf/tag_codes.h"

namespace kx {

namespace {

constexpr int kRecordType = 0x80;
constexpr int kHasFont = 0x08;
constexpr int kHasColor = 0x04;
constexpr int kHasYOffset = 0x02;
constexpr int kHasXOffset = 0x01;

// MATRIX: HasScale [NScaleBits ScaleX ScaleY], HasRotate [NRotateBits
// RotateSkew0 RotateSkew1], NTranslateBits TranslateX TranslateY, from a
// byte boundary; every value is dropped.
void SkipMatrix(InputBuffer& reader) {
  BitCursor cursor = BeginBitRun(reader);
  if (BufGetBits(reader, 1, cursor) != 0) {
    const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
    (void)BufGetBits(reader, bits, cursor);
    (void)BufGetBits(reader, bits, cursor);
  }
  if (BufGetBits(reader, 1, cursor) != 0) {
    const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
    (void)BufGetBits(reader, bits, cursor);
    (void)BufGetBits(reader, bits, cursor);
  }
  const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
  (void)BufGetBits(reader, bits, cursor);
  (void)BufGetBits(reader, bits, cursor);
  EndBitRun(reader, cursor);
}

// How many glyph entries of entryBits bits each fit between the byte that
// holds the run's first bit and the limit.
uint32_t GlyphsBefore(uint64_t runStart, uint64_t limit, uint32_t entryBits) {
  if (runStart >= limit) return 0;
  const uint64_t fit = (limit - runStart) * 8 / entryBits;
  return static_cast<uint32_t>(std::min<uint64_t>(fit, 0xFFFFFFFFu));
}

}  // namespace

int DoTextRecord(InputBuffer& reader, uint8_t glyphBits, uint8_t advanceBits,
                 uint32_t textVersion, Proc& proc, uint64_t recordLimit) {
  if (BufTell(reader) >= recordLimit) {
    proc.stopFlag = 0;
    return 0;
  }
  const int flags = BufGetByte(reader);
  if (flags < 0 || (flags & kRecordType) == 0) {
    proc.stopFlag = 0;
    return 0;
  }
  SaveRecord& save = proc.save;
  const FontEntry* font = nullptr;
  if ((flags & kHasFont) != 0) {
    const uint16_t fontId = BufGetU16(reader);
    font = FindFont(proc, fontId);
    save.curFontId = font != nullptr ? fontId : kNone16;
  } else if (save.curFontId != kNone16) {
    font = FindFont(proc, save.curFontId);
  }
  if ((flags & kHasColor) != 0) {
    if (textVersion == kTextVersion2) {
      (void)BufGetU32(reader);  // RGBA
    } else {
      (void)BufGetU16(reader);  // RGB
      (void)BufGetByte(reader);
    }
  }
  if ((flags & kHasXOffset) != 0) (void)BufGetU16(reader);
  const uint16_t lineY =
      (flags & kHasYOffset) != 0 ? BufGetU16(reader) : save.lastY;
  if ((flags & kHasFont) != 0) (void)BufGetU16(reader);  // TextHeight
  const auto glyphCount = static_cast<uint8_t>(BufGetByte(reader));
  BitCursor cursor = BeginBitRun(reader);
  if (glyphCount == 0) {
    EndBitRun(reader, cursor);
    return 1;
  }
  if (font != nullptr) {
    const bool newLine = save.lastY != kNone16 && save.lastY != lineY;
    proc.stopFlag = newLine && CallBreak(proc, VW_BREAK_PARAGRAPH) ? 1 : 0;
  }
  // Entries that would reach past the limit belong to what follows the tag
  // (or to nothing); they are not decoded, and the list ends after them.
  uint32_t glyphs = glyphCount;
  const uint32_t entryBits = uint32_t{glyphBits} + advanceBits;
  if (entryBits != 0) {
    const uint64_t runStart =
        uint64_t{BufTell(reader)} - (cursor.aheadMissing ? 0 : 1);
    glyphs = std::min(glyphs, GlyphsBefore(runStart, recordLimit, entryBits));
  }
  for (uint32_t i = 0; i < glyphs; ++i) {
    const uint32_t index = BufGetBits(reader, glyphBits, cursor);
    (void)BufGetBits(reader, advanceBits, cursor);
    if (font != nullptr && index < font->codeCount) {
      CallChar(proc, font->codes[index]);
      save.lastY = lineY;
    }
  }
  if (glyphs < glyphCount) {
    (void)BufSeek(reader, static_cast<uint32_t>(recordLimit), kSeekAbsolute);
    return 1;
  }
  EndBitRun(reader, cursor);
  return 1;
}

void DoText(InputBuffer& reader, uint32_t textVersion, Proc& proc,
            uint64_t bodyEnd) {
  (void)BufGetU16(reader);  // CharacterID
  Rect bounds;
  (void)BufGetRect(reader, bounds);
  SkipMatrix(reader);
  const auto glyphBits = static_cast<uint8_t>(BufGetByte(reader));
  const auto advanceBits = static_cast<uint8_t>(BufGetByte(reader));
  proc.save.lastY = kNone16;
  const uint64_t recordLimit = std::min<uint64_t>(bodyEnd, proc.streamEnd);
  while (DoTextRecord(reader, glyphBits, advanceBits, textVersion, proc,
                      recordLimit) != 0) {
    if (proc.stopFlag == 1) {
      // Stopped at a line break: the next read continues this list.
      proc.save.textPending = 1;
      proc.save.glyphBits = glyphBits;
      proc.save.advanceBits = advanceBits;
      proc.save.textVersion = textVersion;
      return;
    }
  }
  proc.stopFlag = CallBreak(proc, VW_BREAK_PARAGRAPH) ? 1 : 0;
}

}  // namespace kx

// static_text.cpp: DefineText, DefineText2 and their TEXTRECORDs.
#include "swf/static_text.h"

#include <algorithm>

#include "host/host_routines.h"
#include "input/bit_fields.h"
#include "input/bit_run_copy.h"
#include "input/step_count.h"
#include "swf/extension_bits.h"
#include "swf/font_table.h"
#include "swf/glyph_entry.h"
#include "swf/guessed_row.h"
#include "swf/tag_codes.h"
#include "swf/text_record.h"

namespace kx {

namespace {

// How many glyph entries of entryBits bits each fit between the byte that
// holds the run's first bit and the limit.
uint32_t GlyphsBefore(uint64_t runStart, uint64_t limit, uint32_t entryBits) {
  if (runStart >= limit) return 0;
  const uint64_t fit = (limit - runStart) * 8 / entryBits;
  return static_cast<uint32_t>(std::min<uint64_t>(fit, 0xFFFFFFFFu));
}

// Past the buffered entries at base: the cursor and the reader end as the
// bit-by-bit reading leaves them.
void SkipBufferedEntries(InputBuffer& reader, BitCursor& cursor, uint8_t* base,
                         uint32_t glyphs, uint32_t entryBits) {
  const uint32_t bits = glyphs * entryBits;
  const uint32_t whole = bits >> 3;
  reader.next = base + 1 + whole;
  reader.avail -= static_cast<int32_t>(whole);
  cursor.byte = base[whole];
  cursor.index = static_cast<int8_t>(7 - static_cast<int>(bits & 7));
}

// The glyph loop of a record whose entries all lie in the reader's buffer,
// taking each index with one 8-byte load instead of a byte at a time; most
// records of a movie are such. It delivers what the general loop delivers
// and leaves the reader and the cursor as that loop would: the cursor on
// the byte holding the bit after the last entry, the reader past that
// byte. false, touching nothing, when the record does not qualify.
bool DecodeBufferedGlyphs(InputBuffer& reader, BitCursor& cursor,
                          uint32_t glyphs, uint8_t glyphBits,
                          uint32_t entryBits, const FontEntry* font,
                          uint16_t lineY, Proc& proc) {
  // Indices of more than 32 bits keep their low 32 in the general loop.
  if (glyphBits == 0 || glyphBits > 32 || cursor.aheadMissing ||
      cursor.index != 7) {
    return false;
  }
  const uint32_t bits = glyphs * entryBits;  // at most 255 * 510
  // Room for the 8-byte load of the last entry and for the byte the cursor
  // ends on, counted from the run's first byte (already taken).
  const uint32_t need = (bits >> 3) + 8;
  if (reader.avail < 0 || static_cast<uint32_t>(reader.avail) + 1 < need) {
    return false;
  }
  uint8_t* const base = reader.next - 1;
  if (font != nullptr) {
    const unsigned drop = 64u - glyphBits;
    const uint16_t* codes = font->codes;
    const uint32_t codeCount = font->codeCount;
    SaveRecord& save = proc.save;
    uint32_t at = 0;
    for (uint32_t i = 0; i < glyphs; ++i, at += entryBits) {
      const uint32_t index = EntryGlyph(EntryWord(base, at), drop);
      if (index < codeCount) {
        CallChar(proc, codes[index]);
        save.lastY = lineY;
      }
    }
  }
  SkipBufferedEntries(reader, cursor, base, glyphs, entryBits);
  return true;
}

// Whether entries of these widths are read by loads (glyph_entry.h): an
// index and an advance of some bits, at most 57 together.
bool LoadableEntries(uint8_t glyphBits, uint8_t advanceBits) {
  return glyphBits != 0 && advanceBits != 0 &&
         uint32_t{glyphBits} + advanceBits <= 57;
}

// Where a record's glyph entries begin when they all lie in the reader's
// buffer, so that word spaces can take them as they lie there (8-byte
// loads, as DecodeBufferedGlyphs takes indices, and loads of up to 32
// bytes, which the buffer's slack keeps inside its block); null when they
// do not, or do not qualify (LoadableEntries).
uint8_t* BufferedEntries(const InputBuffer& reader, const BitCursor& cursor,
                         uint32_t glyphs, uint8_t glyphBits,
                         uint8_t advanceBits) {
  const uint32_t entryBits = uint32_t{glyphBits} + advanceBits;
  const uint32_t need = ((glyphs * entryBits) >> 3) + 8;
  if (!LoadableEntries(glyphBits, advanceBits) || cursor.aheadMissing ||
      cursor.index != 7 || reader.avail < 0 ||
      static_cast<uint32_t>(reader.avail) + 1 < need) {
    return nullptr;
  }
  return reader.next - 1;
}

// A record with word spaces: laid out against the line's guessed spacing
// in one pass when its entries lie in the buffer (or in a copy, when they
// run past its end) and the guess holds, else its entries into a
// RecordMeasure, which weighs the whole record before delivering it.
void DeliverWithGaps(InputBuffer& reader, BitCursor& cursor, uint32_t glyphs,
                     uint8_t glyphBits, uint8_t advanceBits,
                     const FontEntry* font, uint16_t lineY, Proc& proc,
                     LineGaps& gaps) {
  uint8_t* base =
      BufferedEntries(reader, cursor, glyphs, glyphBits, advanceBits);
  // Entries that run past the buffer's end: a copy, read as they would be
  // in the buffer (255 entries of at most 57 bits).
  uint8_t copy[BitRunCopyBytes(255 * 57)];
  const uint32_t entryBits = uint32_t{glyphBits} + advanceBits;
  const bool copied = base == nullptr &&
                      LoadableEntries(glyphBits, advanceBits) &&
                      CopyBitRun(reader, cursor, glyphs * entryBits, copy);
  if (copied) base = copy;
  if (base == nullptr || advanceBits >= 32 ||
      !DeliverGuessed(proc, gaps, font, base, glyphs, glyphBits, advanceBits,
                      lineY)) {
    RecordMeasure measure(gaps, font);
    if (base != nullptr) {
      measure.AddBuffered(base, glyphs, glyphBits, advanceBits);
    } else {
      for (uint32_t i = 0; i < glyphs; ++i) {
        const uint32_t index = BufGetBits(reader, glyphBits, cursor);
        measure.Add(i, index, BufGetSignedBits(reader, advanceBits, cursor));
      }
    }
    DeliverSpaced(proc, gaps, font, measure, glyphs, lineY);
  }
  if (base != nullptr && !copied) {
    SkipBufferedEntries(reader, cursor, base, glyphs, entryBits);
  }
}

// Font ids are unique in the table (a second registration of an id is
// refused), and no font is registered while a text's records are read, so
// the last id looked up keeps its entry for the rest of the list.
const FontEntry* LookUpFont(const Proc& proc, uint16_t fontId,
                            RecordFont* fonts) {
  if (fonts == nullptr) return FindFont(proc, fontId);
  if (!fonts->known || fonts->fontId != fontId) {
    fonts->entry = FindFont(proc, fontId);
    fonts->fontId = fontId;
    fonts->known = true;
  }
  return fonts->entry;
}

}  // namespace

int DoTextRecord(InputBuffer& reader, uint8_t glyphBits, uint8_t advanceBits,
                 uint32_t textVersion, Proc& proc, uint64_t recordLimit,
                 RecordFont* fonts, LineGaps* gaps) {
  CountSteps(1);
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
    font = LookUpFont(proc, fontId, fonts);
    save.curFontId = font != nullptr ? fontId : kNone16;
  } else if (save.curFontId != kNone16) {
    font = LookUpFont(proc, save.curFontId, fonts);
  }
  if ((flags & kHasColor) != 0) {
    if (textVersion == kTextVersion2) {
      (void)BufGetU32(reader);  // RGBA
    } else {
      (void)BufGetU16(reader);  // RGB
      (void)BufGetByte(reader);
    }
  }
  const bool hasX = (flags & kHasXOffset) != 0;
  const auto xOffset = static_cast<int16_t>(hasX ? BufGetU16(reader) : 0);
  const uint16_t lineY =
      (flags & kHasYOffset) != 0 ? BufGetU16(reader) : save.lastY;
  if ((flags & kHasFont) != 0) {
    const uint16_t height = BufGetU16(reader);
    if (gaps != nullptr) gaps->height = height;
  }
  const auto glyphCount = static_cast<uint8_t>(BufGetByte(reader));
  BitCursor cursor = BeginBitRun(reader);
  // Also a first line without a YOffset: lastY then stays at none, and
  // gaps is closed until a character has been delivered.
  const bool sameLine = save.lastY == lineY;
  // A text that delivers space glyphs of its own reads on as without word
  // spaces.
  if (gaps != nullptr && gaps->gap == GapState::kOwnSpaces) gaps = nullptr;
  if (gaps != nullptr) {
    BeginRecordGaps(*gaps, sameLine, hasX ? &xOffset : nullptr, font);
  }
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
  CountSteps(glyphs);
  if (gaps != nullptr) {
    DeliverWithGaps(reader, cursor, glyphs, glyphBits, advanceBits, font, lineY,
                    proc, *gaps);
  } else if (!DecodeBufferedGlyphs(reader, cursor, glyphs, glyphBits, entryBits,
                                   font, lineY, proc)) {
    for (uint32_t i = 0; i < glyphs; ++i) {
      const uint32_t index = BufGetBits(reader, glyphBits, cursor);
      (void)BufGetBits(reader, advanceBits, cursor);
      if (font != nullptr && index < font->codeCount) {
        CallChar(proc, font->codes[index]);
        save.lastY = lineY;
      }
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
  RecordFont fonts;
  LineGaps line;
  LineGaps* const gaps =
      ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES) ? &line : nullptr;
  while (DoTextRecord(reader, glyphBits, advanceBits, textVersion, proc,
                      recordLimit, &fonts, gaps) != 0) {
    if (proc.stopFlag == 1) {
      if (gaps != nullptr) KeepGapsAtStop(proc, line);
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

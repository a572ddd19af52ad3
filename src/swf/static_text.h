// static_text.h: DefineText and DefineText2.
//
// A static text holds glyph indices into fonts defined earlier. Each index
// becomes a character code through its font's code table and goes to
// SOChar; a change of line between two lines that delivered characters
// sends a paragraph break, and the tag ends with one more.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"
#include "swf/font_table.h"
#include "swf/word_spaces.h"

namespace kx {

// Reads a whole DefineText (textVersion 1) or DefineText2 (2) body from its
// first byte; records end at the EndOfRecordsFlag, at the end of input, or
// where a flags byte would lie at or past bodyEnd. On return either the
// list has ended (the closing break sent, stopFlag holding its answer) or
// the host asked to stop at a line break (stopFlag and textPending 1, the
// reader at the next record, the tag's widths and version saved).
void DoText(InputBuffer& reader, uint32_t textVersion, Proc& proc,
            uint64_t bodyEnd);

// The font the records of one list last looked up, so that a list does not
// search the table for every record. Good for one list only: it must not
// live across a font registration.
struct RecordFont {
  bool known = false;
  uint16_t fontId = 0;
  const FontEntry* entry = nullptr;
};

// Reads one TEXTRECORD. recordLimit bounds it: a flags byte due at or past
// it ends the list, and glyph entries that would reach past it are not
// read. fonts, when given, remembers the list's font between records. 1: a
// record was read (stopFlag 1 when the host asked to stop at its line
// break). 0: the list has ended (stopFlag 0). gaps, given when word spaces
// are on, follows the line for them.
int DoTextRecord(InputBuffer& reader, uint8_t glyphBits, uint8_t advanceBits,
                 uint32_t textVersion, Proc& proc, uint64_t recordLimit,
                 RecordFont* fonts = nullptr, LineGaps* gaps = nullptr);

}  // namespace kx

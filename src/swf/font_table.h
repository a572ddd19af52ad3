// font_table.h: the movie's fonts and their code tables.
//
// Static text names characters by glyph index; a font's code table turns an
// index into a character code. DefineFont2 registers a font with its code
// table; DefineFontInfo and DefineFontInfo2 register the code table of a
// font whose shapes another tag defines. The first tag that registers an id
// wins: later tags for that id, also the same tag met again after the host
// moved back, change nothing.
//
// The table is one host block of FontEntry records followed by an index of
// their ids (font_table.cpp lays it out), moved to a block of twice the
// room whenever a registration finds it full; each code table is a block
// of its own that never moves, so `codes` stays valid when the table does.
// Every block stays locked from its allocation until it is freed.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"

struct FontEntry {
  uint16_t fontId;        // FontID of the registering tag
  uint8_t fontFlags;      // its flags byte, as read
  uint8_t nameLen;        // bytes of fontName in use (at most 255)
  uint8_t fontName[256];  // the name's bytes, zero-padded
  uint16_t codeCount;     // codes in `codes`
  uint16_t emSquare;      // word spaces: font units of the natural advances
                          // after the codes (codes + codeCount); 0 none
  uint32_t codePos;       // stream position of the tag's code table
  uint8_t codeKind;       // code pages: what the codes are, whether they are
                          // decoded, what gave ownPage (code_page_choice)
  uint8_t ownPage;        // code pages: the page its name, language or codes
                          // name; 0 none
  uint16_t decodable;     // code pages: codes read from the movie
  SYSHandle codeHandle;   // block of `codes`; 0 none
  uint16_t* codes;        // codes[i]: character code of glyph i; null none
};

struct WaitingFont;

namespace kx {

// With word spaces, whether some font is marked still to learn
// (learned_advances.h), as kept in the font table's block; false without a
// table.
bool FontsToLearn(const Proc& proc);
void SetFontsToLearn(Proc& proc, bool marked);

// The entry with that id (there is one at most); null when there is none.
// Four reads of the index, however many fonts the table holds.
const FontEntry* FindFont(const Proc& proc, uint16_t fontId);

// A new block of size bytes, locked and zero-filled, whose handle goes into
// handle; null (handle 0) when the host refuses the allocation or the lock.
// Blocks are never resized in place: the table moves to a larger block.
void* GrowBlock(uint32_t size, SYSHandle& handle);

// DefineFont2 (tag 48), the reader at the body's first byte. Only codes
// that begin inside the tag (and the stream) are kept: codeCount counts
// them. 0: registered, the reader at the end of the body. 1: the id was
// already registered, or the font failed (errorCode 461). With word spaces
// the code block also holds the glyphs' natural advances, in units of
// emSquare (1024; 20480 for a DefineFont3 read as a DefineFont2).
int DoFont2(InputBuffer& reader, uint32_t length, Proc& proc,
            uint16_t emSquare = 1024);

// DefineFontInfo (version 1, tag 13) and DefineFontInfo2 (version 2, tag
// 62); results as DoFont2.
int DoFontInfo(InputBuffer& reader, uint32_t length, int version, Proc& proc);

// With word spaces the table block also holds, before its entries, one
// slot per entry of room for a DefineFont's glyph extents waiting for the
// DefineFontInfo that gives them codes (see glyph_metrics.h). The slots of
// the table, and their number; null (0) when there are none.
WaitingFont* WaitingFonts(const Proc& proc, uint32_t& slots);

// Makes sure the table block exists, so that a waiting font has a slot to
// go into; false when the host refuses it (nothing changes).
bool EnsureFontTable(Proc& proc);

// Frees every code table and the table; the table is then empty.
void ReleaseFonts(Proc& proc);

}  // namespace kx

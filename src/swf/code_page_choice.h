// code_page_choice.h: which code page a movie's 8-bit text is read in
// (the code-pages extension), and the decoding of its fonts' codes.
//
// The choice is made once per open, before the first character is
// delivered: the host's option, else the first font registered in the
// open's pre-scan whose name has a Windows charset suffix, whose language
// code names a double-byte script or whose wide codes are Shift-JIS, else
// Windows-1252 (or raw bytes, when the host detects the page itself). It
// is kept in the font table's block, in a word before the entries, which
// the open makes when the extension is on (an open whose block is refused
// reads as without the extension). A font's codes are decoded in place,
// once: the pre-scan's fonts when the choice is made, later fonts as they
// are registered; a font whose own name or language names a page is read
// in that page. Static text then delivers codes as it always has.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

struct FontEntry;

namespace kx {

// Bytes of the block before the entries that the choice takes: 8 with the
// extension on, else none.
uint32_t CodePageWordBytes(const Proc& proc);

// The open, with the extension on, after the header: makes the font
// table's block and keeps the option's word in it.
void BeginCodePages(Proc& proc, uint32_t option);

// Classifies a font just registered (its codes read, the entry filled in)
// and, once the choice is made, decodes its codes. language: its language
// code (0 none);
// read: the codes read from the movie (those after them, past its end,
// hold kNone16 and stay so).
void NoteFontCodes(Proc& proc, FontEntry& entry, bool wide, uint8_t language,
                   uint32_t read);

// Makes the choice if it is not made yet, and decodes the fonts so far.
void DecideCodePage(Proc& proc);

// The page edit and HTML text are decoded in (deciding it first): the
// movie's, for a movie before Flash 6 with the extension on; 0 none.
uint8_t TextPage(Proc& proc);

// Notes that 8-bit text was decoded through the choice.
void NoteCodePageUsed(Proc& proc);

// VwDoSpecial's answer: 1 and info filled in with the extension on.
int32_t CodePageInfo(const Proc& proc, KxSwfCodePageInfo& info);

// The page that a font's name says (its charset suffix, or a Windows font
// of one script); 0 none.
uint32_t NameCodePage(const uint8_t* name, uint32_t length);

}  // namespace kx

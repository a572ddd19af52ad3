// code_page_guard.h: whether a page the detector found in a movie's raw
// bytes should replace Windows-1252, the page such movies read in before
// detection. On short text uchardet often names a sister page (Spanish
// taken for Central European turns "ñ" into "ń"), so a detection counts
// only where the bytes read as text in it and not in Windows-1252.
#pragma once

#include <cstdint>
#include <string_view>

namespace swftext {

// Words of the bytes (those holding a byte of 0x80 or more) that read
// implausibly in a code page: a C1 control or unmapped byte, a symbol
// between Latin letters, letters of two scripts, a capital after a small
// letter, or, in a Latin-script page, a letter outside the alphabet of
// the language of that page that fits most words.
uint32_t ImplausibleWords(std::string_view bytes, uint32_t page);

// The page to read the bytes in: detected (a page number, 0 for none)
// where it reads them clearly better than Windows-1252, else 1252.
uint32_t GuardDetectedPage(std::string_view bytes, uint32_t detected);

// Where the detector found no page (or one the guard refused): the
// single-byte Windows page that reads the bytes clearly better than
// Windows-1252, as a detection must, and better than every other such
// page; 0 where none does, or where two read them differently and alike
// well.
uint32_t GuessCodePage(std::string_view bytes);

}  // namespace swftext

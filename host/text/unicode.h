// unicode.h: the filter's 16-bit character codes as UTF-8.
//
// Codes are UTF-16 units: a surrogate pair from a font's code table is one
// character, and a surrogate without its partner becomes U+FFFD.
//
// Plain edit text in movies of SWF version 6 and later holds UTF-8 bytes,
// which the filter delivers one code per byte. With decodeByteRuns, a run
// of byte-valued codes (all at most 0xFF) that forms a well-formed UTF-8
// sequence (no overlong form, no surrogate, at most U+10FFFF) becomes the
// one character it encodes; every other code stands for itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace swftext {

// Appends the characters of units as UTF-8; answers how many.
uint64_t AppendUnits(std::string& out, std::u16string_view units,
                     bool decodeByteRuns);

// The UTF-8 form of units.
std::string Utf8(std::u16string_view units, bool decodeByteRuns);

}  // namespace swftext

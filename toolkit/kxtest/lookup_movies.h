// lookup_movies.h: movies made of font lookups.
//
// A registration looks its id up first, and a text record that names a
// font looks that up; a reader that searches its table one entry at a
// time pays for every font already registered, so these small movies
// cost it time quadratic in their length. The hardening tests bound the
// steps they take and the benchmarks time them.
#pragma once

#include <cstdint>

#include "kxtest/swf_writer.h"

namespace kxhost::swf {

// fonts six-byte DefineFontInfo tags for ids 1 to fonts, each with no
// name and an empty code table (fonts 65000: 390 KB), then the End tag.
Bytes FontInfoChain(uint16_t fonts);

// The same fonts, then one DefineText of records records that each name
// a font and hold no glyph, alternating between the ids fonts + 1 and
// fonts + 2, which are not registered (fonts 65000, records 150000:
// 1.29 MB).
Bytes UnregisteredLookups(uint16_t fonts, uint32_t records);

}  // namespace kxhost::swf

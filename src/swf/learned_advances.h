// learned_advances.h: natural advances for a font without an advance table,
// learned from the movie's own text.
//
// The right edge of a glyph's outline stands in badly for its advance: it
// leaves out the right side bearing, which is large next to the glyph for
// narrow glyphs (1, l, i, punctuation), and tabular digits share one advance
// however narrow their outlines. Every gap after such a glyph then looks
// wide, and numbers and words are split ("1 024", "Sel ect").
//
// What the movie draws tells better: the smallest advance a glyph is set
// with, per unit of TextHeight, over the movie's static text in that font,
// is its own advance plus the least spacing, and almost never holds a
// space. Glyphs drawn only before a space (a full stop, say) or never are
// given their outline's edge plus the font's usual side bearing instead, and
// the digits at least the font's digit advance.
//
// The advances are learned when the font is registered, before any text in
// it can be read, from the tags that follow the registering tag: they are
// the same whatever is read, stopped or resumed later. The scan is bounded
// (kLearnScanBytes of the movie), reads with the reader and leaves it where
// it found it, and keeps its figures in the font's own code block.
// The scan ends once it has met kLearnGlyphsPerGlyph times as many glyphs
// of the font as the font has, so that a movie of many fonts, each used
// throughout its text, is not read again for each.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"

namespace kx {

// How far past the registering tag the scan looks, and when it has seen
// enough.
inline constexpr uint32_t kLearnScanBytes = 1u << 20;
inline constexpr uint32_t kLearnGlyphsPerGlyph = 64;

// natural[0..count) holds the outline extents of the font fontId's glyphs
// (in units of emSquare, kUnknownAdvance where unknown), natural[count] the
// typical advance set from them, and natural[count + 1 .. 2 * count + 1) is
// room the scan uses (MetricSlots). codes are the glyphs' character codes.
// Replaces the extents by the natural advances learned from the static text
// from position from on. The typical advance stays that of the outlines:
// it is the unit of the thresholds gaps are weighed by, which were tuned
// with it.
void LearnNaturalAdvances(InputBuffer& reader, const Proc& proc,
                          uint16_t fontId, uint16_t emSquare,
                          const uint16_t* codes, uint16_t* natural,
                          uint32_t count, uint32_t from);

}  // namespace kx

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
// The advances are learned before any text in the font can be read, from
// the tags that follow the registering tag: they are the same whatever is
// read, stopped or resumed later. Registering only marks the font (its
// metric slots keep where its tag ends and that it is still to learn, and
// the room word of the font table's block that some font is);
// the next static text, or a read that resumes inside one, learns every
// marked font in one scan of the tags, each font with its own window and
// glyph count, so that a movie that defines its fifty fonts first reads
// its text once for all of them rather than once for each. A font learns
// exactly what a scan of its own from its tag's end would.
// The scan is bounded (kLearnScanBytes of the movie past each font's tag),
// reads with the reader and leaves it where it found it, and keeps its
// figures in the fonts' own code blocks.
// A font's scan ends once it has met kLearnGlyphsPerGlyph times as many
// glyphs of the font as the font has.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"
#include "swf/font_table.h"

namespace kx {

// How far past the registering tag the scan looks, and when it has seen
// enough.
inline constexpr uint32_t kLearnScanBytes = 1u << 20;
inline constexpr uint32_t kLearnGlyphsPerGlyph = 64;
// The gaps the learned advances leave are measured over the start of the
// same text, until this many glyphs a glyph: enough to show a font's
// spaces, at an eighth of the reading.
inline constexpr uint32_t kGapGlyphsPerGlyph = 8;

// natural[0..count) holds the outline extents of a font's glyphs (in units
// of its emSquare, kUnknownAdvance where unknown), natural[count] the
// typical advance set from them, natural[count + 1 .. 2 * count + 1) is
// room the scan uses and natural[2 * count + 2 ..) kLearnSlots more
// (MetricSlots). Marks the font to learn its natural advances from the
// static text from position from on.
void MarkToLearn(Proc& proc, uint16_t* natural, uint32_t count, uint32_t from);

// Replaces the extents of every marked font by the natural advances
// learned from the static text; their typical advance stays that of the
// outlines: it is the unit of the thresholds gaps are weighed by, which
// were tuned with it. Costs one test of a flag when no font is marked.
void LearnMarkedFonts(InputBuffer& reader, Proc& proc);

// The word gap learned for the font (learned_word_gap.h), in thousandths of
// its typical advance; 0 when none was.
uint16_t LearnedWordGap(const FontEntry& font);

}  // namespace kx

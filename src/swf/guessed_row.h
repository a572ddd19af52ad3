// guessed_row.h: a record of word-spaced text laid out while its entries
// are decoded, against the spacing of the record before it on the line.
//
// Weighing a record first and delivering it after goes over the record
// twice. Most records of a line share their spacing (the lower median of
// their excesses, word_spaces.h), so the row is laid out with the last
// record's spacing taken for this one's, and a few counts of the excesses
// around that guess then tell, before anything is delivered, whether the
// record's own spacing gives the same row. When they do not, the record is
// weighed whole (RecordMeasure, DeliverSpaced) and its spacing is the next
// guess: what is delivered is the same either way.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"
#include "swf/font_table.h"
#include "swf/word_spaces.h"

namespace kx {

// Delivers a record of count (at least 1) entries of glyphBits +
// advanceBits bits (advances under 32 bits, at most 57 bits together) from
// the first bit of base, every load of up to 32 bytes from an entry's first
// byte readable (row_layout.h), as
// DeliverSpaced would, and moves the pen: its row is laid out as its
// entries are decoded, with gaps.spacing taken for the record's spacing,
// and before any of it is delivered the counts of the excesses around that
// guess tell whether the record's own spacing gives the same row. false,
// having delivered nothing and changed nothing, when that is not shown, or the
// record is one the general way must weigh (a glyph outside the code table or a
// space glyph, a font without metrics or with other space codes).
bool DeliverGuessed(Proc& proc, LineGaps& gaps, const FontEntry* font,
                    const uint8_t* base, uint32_t count, uint8_t glyphBits,
                    uint8_t advanceBits, uint16_t lineY);

}  // namespace kx

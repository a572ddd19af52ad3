// glyph_metrics.h: how wide each glyph of a font is of itself.
//
// Static text that leaves its space glyphs out keeps the spaces only in its
// positions, and telling such a gap from the ordinary one between two
// letters needs the width each glyph takes without any gap: its natural
// advance. A font with layout gives it in its advance table; one without
// gives the outline of each glyph, whose right edge stands in for it. The
// values live in the font's code block after its codes (FontEntry::
// emSquare says they are there and in which units), so that they cost no
// memory call of their own.
//
// A DefineFont (tag 10) holds only outlines: its codes come from a later
// DefineFontInfo for its id. Its extents wait in a block of their own, named
// by a slot of the font table, until that tag registers the font; a
// DefineFont never registers an entry itself. Extents that nothing claims
// are freed at close.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"

namespace kx {

inline constexpr uint16_t kUnknownAdvance = 0xFFFF;
// Font units per EM square: 1024, twenty times that for DefineFont3.
inline constexpr uint16_t kEmSquare = 1024;
inline constexpr uint16_t kEmSquareFont3 = 20480;

}  // namespace kx

// A DefineFont's extents waiting for their codes.
struct WaitingFont {
  uint16_t fontId;
  uint16_t count;  // extents in the block
  uint32_t unused;
  SYSHandle handle;  // block of extents, then as many left bearings; 0:
                     // the slot is free
  uint16_t* extents;
};

namespace kx {

// The units of the natural advances a font tag of this code gives.
uint16_t EmSquareOf(uint32_t code);

// The natural advances of a font's glyphs, null when it has none: one a
// glyph, then their mean (the font's typical advance). How big a gap is
// for a font is judged against that mean, not against the EM square: tools
// that scale their text by its matrix write a TextHeight that need not be
// the size of the EM at all, and glyph widths stay true to the advances
// whatever the height says.
const uint16_t* NaturalAdvances(const FontEntry& font);
uint16_t TypicalAdvance(const FontEntry& font);

// The slots natural advances take in a code block for count glyphs: one a
// glyph, their mean, the room their learning takes (learned_advances.h;
// its first slot, once learning is done, says whether the font has other
// spaces), which glyph is the font's space, and kLearnSlots that keep a
// font still to learn between its tag and its first text, its learned word
// gap and the counts it is learned from (learned_word_gap.h).
inline constexpr uint32_t kLearnSlots = 31;
inline constexpr uint32_t MetricSlots(uint32_t count) {
  return 3 * count + 2 + kLearnSlots;
}
// After them, for a font read from its outlines, each glyph's left bearing
// (the least x its outline reaches, 0 when left of its origin): the room
// to its right a glyph's own outline suggests (learned_advances.cpp).
inline uint16_t* LeftBearings(uint16_t* natural, uint32_t count) {
  return natural + 2 * count + 2 + kLearnSlots;
}
inline const uint16_t* LeftBearings(const uint16_t* natural, uint32_t count) {
  return natural + 2 * count + 2 + kLearnSlots;
}

// Writes the mean of the known advances[0..count) into advances[count]
// (unknown when none is known), the first glyph whose code is U+0020, plus
// one (0: none), into advances[2 * count + 1], and for count > 0 into
// advances[count + 1] 1 when another glyph has a space code (IsSpaceCode),
// else 0.
void SetTypicalAdvance(const uint16_t* codes, uint16_t* advances,
                       uint32_t count);

// The first glyph of a font with natural advances whose code is U+0020;
// kNoSpaceGlyph when there is none.
inline constexpr uint32_t kNoSpaceGlyph = 0xFFFFFFFFu;
uint32_t SpaceGlyph(const FontEntry& font);

// Whether a glyph of a font with natural advances other than SpaceGlyph has
// a space code: its records cannot be delivered without looking at each
// code (word_spaces.cpp).
bool OtherSpaceCodes(const FontEntry& font);

// The codes static text delivers as spaces of its own: the space, the
// no-break space, the spaces and zero-width space of U+2000-U+200B, the
// ideographic space.
inline bool IsSpaceCode(uint16_t code) {
  if (code <= 0x20) return code == 0x20;
  if (code < 0xA0) return false;  // most text, in one compare
  return code == 0xA0 || code == 0x3000 || (code >= 0x2000 && code <= 0x200B);
}

// The right edges of count glyph outlines (SHAPEs), the reader at the
// OffsetTable that locates them (UI32 offsets when wideOffsets, else UI16,
// counted from its first byte). The last shape ends at lastEnd, or where
// the entry after the last offset says when there is none. Nothing is read
// at or past limit; a glyph that is not read, or has no outline, is
// unknown. With bearings, their left bearings too (0 where unknown).
void ReadGlyphExtents(InputBuffer& reader, uint16_t* out, uint32_t count,
                      bool wideOffsets, std::optional<uint32_t> lastEnd,
                      uint64_t limit, uint16_t* bearings = nullptr);

// A layout's advance table: count SI16 values from the reader's position.
// One that does not lie wholly before limit, or is not positive, is
// unknown.
void ReadAdvanceTable(InputBuffer& reader, uint16_t* out, uint32_t count,
                      uint64_t limit);

// DefineFont (tag 10), the reader at the body's first byte: keeps the
// extents of its glyphs for the DefineFontInfo of its id, unless that id is
// registered or waiting already. Reports nothing: a font whose extents
// cannot be kept (memory refused, no free slot) gets no word spaces.
void DoFont1(InputBuffer& reader, uint32_t length, Proc& proc);

// The extents waiting for fontId; null when none are.
const WaitingFont* FindWaiting(const Proc& proc, uint16_t fontId);

// Copies the extents waiting for fontId into metrics (count values, unknown
// beyond those the DefineFont held) and their left bearings into
// LeftBearings(metrics, count), frees their block and the slot.
void AdoptWaiting(Proc& proc, uint16_t fontId, uint16_t* metrics,
                  uint32_t count);

// Frees every block still waiting.
void ReleaseWaiting(Proc& proc);

}  // namespace kx

// row_layout.cpp: the portable row, and which row the loader binds.
#include "swf/row_layout.h"

#include "swf/glyph_entry.h"
#include "swf/glyph_metrics.h"
#include "swf/word_spaces.h"

// The loader runs the processor check before any sanitizer has set up its
// runtime, so none may instrument it: not its memory, nor its entry.
#if defined(__has_attribute)
#if __has_attribute(disable_sanitizer_instrumentation)
#define KX_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#endif
#endif
#ifndef KX_UNINSTRUMENTED
#define KX_UNINSTRUMENTED \
  __attribute__((no_sanitize("address", "undefined", "thread")))
#endif

namespace kx {

namespace {

constexpr uint16_t kSpace = 0x20;

}  // namespace

bool LayOutRowPortable(const RowFigures& f, Row& row) {
  const uint32_t count = f.count;
  // The entries first, in a loop of their own: with the shifts' counts and
  // all that the row needs in one loop, x86-64's registers run out. A glyph
  // outside the table or the font's space ends it at once (a text with
  // space glyphs meets one in its first record).
  uint32_t slots[255];
  int32_t advance[255];
  {
    const unsigned dropIndex = 64u - f.glyphBits;
    const unsigned dropAdvance = 64u - f.advanceBits;
    const uint32_t entryBits = uint32_t{f.glyphBits} + f.advanceBits;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i, at += entryBits) {
      const uint64_t word = EntryWord(f.base, at);
      const uint32_t glyph = EntryGlyph(word, dropIndex);
      advance[i] = EntryAdvance(word, f.glyphBits, dropAdvance);
      if (glyph >= f.covered || glyph == f.spaceGlyph) return false;
      slots[i] = glyph;
    }
  }
  // Then the excesses and the row, in one pass without a branch on the
  // text: a space written each time and kept by adding 1 to the length.
  const uint16_t* const codes = f.codes;
  const uint16_t* const widths = f.widths;
  const uint64_t factor = f.factor;
  const int32_t due = f.due;
  int32_t excess[255];
  uint32_t pending = f.opened;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t slot = slots[i];
    const uint16_t width = widths[slot];
    // Under 32 bits an advance exceeds any natural advance (at most 65535
    // units scaled by at most 64) by more than kUnmeasured, and by less
    // than INT32_MAX.
    const auto raw = static_cast<int32_t>(
        int64_t{advance[i]} - static_cast<int64_t>((width * factor) >> 20));
    const int32_t over =
        width == kUnknownAdvance || advance[i] == 0 ? kUnmeasured : raw;
    excess[i] = over;
    row.line[n] = kSpace;
    n += pending;
    row.line[n++] = codes[slot];
    pending = over > due ? 1u : 0u;
  }
  // The counts, in a loop the compiler makes vector compares.
  uint32_t unseen = 0;
  uint32_t overLow = 0;
  uint32_t overHigh = 0;
  uint32_t overDueHigh = 0;
  uint32_t moved = 0;
  for (uint32_t i = 0; i < count; ++i) {
    moved += static_cast<uint32_t>(advance[i]);
    const int32_t value = excess[i];
    unseen += value == kUnmeasured ? 1u : 0u;
    overLow += value > f.low ? 1u : 0u;
    overHigh += value > f.high ? 1u : 0u;
    overDueHigh += value > f.dueHigh ? 1u : 0u;
  }
  row.length = n;
  row.pending = pending;
  row.unseen = unseen;
  row.overLow = overLow;
  row.overHigh = overHigh;
  row.overDueHigh = overDueHigh;
  row.moved = moved;
  row.lastExcess = excess[count - 1];
  row.lastAdvance = advance[count - 1];
  return true;
}

#if defined(__x86_64__)

// AVX2 and POPCNT, and the operating system's saving of the YMM registers,
// asked of the processor itself (KX_UNINSTRUMENTED).
KX_UNINSTRUMENTED bool AvxRowsRun() {
  // (No helper function: at -O0 it would be a call into instrumented code.)
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  __asm__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  if (a < 7) return false;
  a = 1;
  c = 0;
  __asm__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  const unsigned osxsave = 1u << 27;
  const unsigned avx = 1u << 28;
  const unsigned popcnt = 1u << 23;
  const unsigned needed = osxsave | avx | popcnt;
  if ((c & needed) != needed) return false;
  __asm__("xgetbv" : "=a"(a), "=d"(d) : "c"(0));
  if ((a & 6u) != 6u) return false;
  a = 7;
  c = 0;
  __asm__("cpuid" : "+a"(a), "=b"(b), "+c"(c), "=d"(d));
  return (b & (1u << 5)) != 0;
}

namespace {

using LayOut = bool (*)(const RowFigures&, Row&);

}  // namespace

// The loader calls this once, when it binds LayOutRow: the choice lives in
// the loader's table, not in the filter's own memory. (C linkage, so that
// both compilers find it by this name; hidden, so that no host sees it.)
extern "C" KX_UNINSTRUMENTED __attribute__((visibility("hidden"), used)) LayOut
kx_choose_row_layout() {
  return AvxRowsRun() ? LayOutRowAvx2 : LayOutRowPortable;
}

bool LayOutRow(const RowFigures& figures, Row& row)
    __attribute__((ifunc("kx_choose_row_layout")));

#else

bool AvxRowsRun() { return false; }

bool LayOutRowAvx2(const RowFigures& figures, Row& row) {
  return LayOutRowPortable(figures, row);
}

bool LayOutRow(const RowFigures& figures, Row& row) {
  return LayOutRowPortable(figures, row);
}

#endif

}  // namespace kx

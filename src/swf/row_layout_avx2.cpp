// row_layout_avx2.cpp: the row eight entries a step, for processors with
// AVX2. Only the functions here are built for AVX2 (target attributes, not
// a flag for the file), so that no inline function of a header is ever
// emitted here in a form another file could pick up.
#include "swf/row_layout.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <climits>

#include "swf/glyph_metrics.h"
#include "swf/word_spaces.h"

namespace kx {

namespace {

// For each set of spaces among eight glyphs (bit j: one before glyph j),
// the byte shuffle that spreads their eight 16-bit codes over the row,
// with a hole (bytes 0x80, which the shuffle zeroes) where a space goes.
// Each 128-bit half holds the eight codes, so both halves shuffle alike.
struct Spreads {
  alignas(32) uint8_t control[256][32];
};

constexpr Spreads MakeSpreads() {
  Spreads spreads{};
  for (uint32_t spaces = 0; spaces < 256; ++spaces) {
    uint8_t* control = spreads.control[spaces];
    uint32_t k = 0;
    for (uint32_t j = 0; j < 8; ++j) {
      if (((spaces >> j) & 1u) != 0) {
        control[2 * k] = control[2 * k + 1] = 0x80;
        ++k;
      }
      control[2 * k] = static_cast<uint8_t>(2 * j);
      control[2 * k + 1] = static_cast<uint8_t>(2 * j + 1);
      ++k;
    }
    for (; k < 16; ++k) control[2 * k] = control[2 * k + 1] = 0x80;
  }
  return spreads;
}

constexpr Spreads kSpreads = MakeSpreads();

// Eight entries of e bits (1 to 25) begin at the bits j * e of e bytes.
// Lanes 0-3 take their 4 bytes from the 16 at the first byte, lanes 4-7
// from the 16 at byte `half`; the shuffle puts each lane's bytes in
// reading order, most significant first, and the shift its first bit on
// top.
struct EightEntries {
  alignas(32) uint8_t control[32];
  alignas(32) uint32_t shift[8];
  uint32_t half;
};

struct EntryLayouts {
  EightEntries bits[26];
};

constexpr EntryLayouts MakeEntryLayouts() {
  EntryLayouts layouts{};
  for (uint32_t e = 1; e <= 25; ++e) {
    EightEntries& eight = layouts.bits[e];
    eight.half = (4 * e) >> 3;
    for (uint32_t j = 0; j < 8; ++j) {
      const uint32_t first = (j * e) >> 3;
      const uint32_t from = j < 4 ? first : first - eight.half;
      for (uint32_t b = 0; b < 4; ++b) {
        eight.control[4 * j + b] = static_cast<uint8_t>(from + 3 - b);
      }
      eight.shift[j] = (j * e) & 7;
    }
  }
  return layouts;
}

constexpr EntryLayouts kEntryLayouts = MakeEntryLayouts();

__attribute__((target("avx2"))) uint32_t LaneSum(__m256i v) {
  const __m128i half =
      _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i pair = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  return static_cast<uint32_t>(
      _mm_cvtsi128_si32(_mm_add_epi32(pair, _mm_shuffle_epi32(pair, 0xB1))));
}

// Lanes 0 to rest - 1 (all eight from 8 on).
__attribute__((target("avx2"))) __m256i LanesBelow(uint32_t rest) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return _mm256_cmpgt_epi32(
      _mm256_set1_epi32(static_cast<int>(std::min(rest, 8u))), lane);
}

}  // namespace

__attribute__((target("avx2,popcnt"))) bool LayOutRowAvx2(const RowFigures& f,
                                                          Row& row) {
  const uint32_t entryBits = uint32_t{f.glyphBits} + f.advanceBits;
  // An entry of at most 25 bits lies in the 4 bytes from its first byte
  // (shifted by at most 7), so each lane takes 32 bits. 16-bit indices
  // compare as signed lanes; the 64-bit products below take a factor of 32
  // bits.
  if (entryBits > 25 || f.glyphBits > 16 || f.factor > UINT32_MAX ||
      f.widths != f.codes + f.covered) {
    return LayOutRowPortable(f, row);
  }
  const uint32_t count = f.count;
  const __m256i zero = _mm256_setzero_si256();
  alignas(32) uint32_t slots[8];
  alignas(32) int32_t advance[256];
  alignas(32) uint32_t looked[256];

  // The entries, eight a step, from two 16-byte loads (past the record's
  // last entry the loads may reach 28 bytes, which are readable), and each
  // one's code and natural advance, looked up one at a time: gathers of
  // 16-bit lanes take longer than eight loads. A glyph outside the table or
  // the font's space ends it.
  {
    const EightEntries& eight = kEntryLayouts.bits[entryBits];
    const __m256i control =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(eight.control));
    const __m256i shift =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(eight.shift));
    const __m128i dropIndex = _mm_cvtsi32_si128(32 - f.glyphBits);
    const __m128i dropGlyph = _mm_cvtsi32_si128(f.glyphBits);
    const __m128i dropAdvance = _mm_cvtsi32_si128(32 - f.advanceBits);
    const __m256i covered = _mm256_set1_epi32(static_cast<int>(f.covered));
    const __m256i space = _mm256_set1_epi32(static_cast<int>(f.spaceGlyph));
    const uint16_t* const codes = f.codes;
    const uint16_t* const widths = f.widths;
    const uint8_t* bytes = f.base;
    for (uint32_t i = 0; i < count; i += 8, bytes += entryBits) {
      const __m256i word = _mm256_sllv_epi32(
          _mm256_shuffle_epi8(
              _mm256_loadu2_m128i(
                  reinterpret_cast<const __m128i*>(bytes + eight.half),
                  reinterpret_cast<const __m128i*>(bytes)),
              control),
          shift);
      // Lanes past the record: glyph 0, which every font has, advance 0.
      const __m256i valid = LanesBelow(count - i);
      const __m256i glyph =
          _mm256_and_si256(_mm256_srl_epi32(word, dropIndex), valid);
      const __m256i inside = _mm256_andnot_si256(
          _mm256_cmpeq_epi32(glyph, space), _mm256_cmpgt_epi32(covered, glyph));
      if (!_mm256_testc_si256(inside, valid)) return false;
      _mm256_store_si256(reinterpret_cast<__m256i*>(slots), glyph);
      _mm256_store_si256(
          reinterpret_cast<__m256i*>(advance + i),
          _mm256_and_si256(
              _mm256_sra_epi32(_mm256_sll_epi32(word, dropGlyph), dropAdvance),
              valid));
#pragma GCC unroll 8
      for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t slot = slots[j];
        looked[i + j] = uint32_t{codes[slot]} << 16 | widths[slot];
      }
    }
  }

  // The excesses, their counts, and the row, eight a step.
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i unknown = _mm256_set1_epi32(kUnknownAdvance);
  const __m256i unmeasured = _mm256_set1_epi32(kUnmeasured);
  const __m256i factor = _mm256_set1_epi64x(static_cast<int64_t>(f.factor));
  const __m256i due = _mm256_set1_epi32(f.due);
  const __m256i low = _mm256_set1_epi32(f.low);
  const __m256i high = _mm256_set1_epi32(f.high);
  const __m256i dueHigh = _mm256_set1_epi32(f.dueHigh);
  const __m256i hole = _mm256_set1_epi16(static_cast<int16_t>(0x8080));
  const __m256i blank = _mm256_set1_epi16(0x20);
  // Counts of lanes, each -1 a lane.
  __m256i unseen = zero;
  __m256i overLow = zero;
  __m256i overHigh = zero;
  __m256i overDueHigh = zero;
  __m256i moved = zero;
  alignas(32) int32_t excess[8];
  uint32_t pending = f.opened;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; i += 8) {
    const __m256i pair =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(looked + i));
    const __m256i adv =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(advance + i));
    const __m256i widths = _mm256_and_si256(pair, low16);
    // (width * factor) >> 20 in 64 bits, the even lanes and the odd ones.
    const __m256i even =
        _mm256_srli_epi64(_mm256_mul_epu32(widths, factor), 20);
    const __m256i odd = _mm256_slli_epi64(
        _mm256_srli_epi64(
            _mm256_mul_epu32(_mm256_srli_epi64(widths, 32), factor), 20),
        32);
    const __m256i scaled = _mm256_blend_epi32(even, odd, 0xAA);
    // Lanes past the record have advance 0: unmeasured.
    const __m256i unseenLane = _mm256_or_si256(
        _mm256_cmpeq_epi32(widths, unknown), _mm256_cmpeq_epi32(adv, zero));
    const __m256i over = _mm256_blendv_epi8(_mm256_sub_epi32(adv, scaled),
                                            unmeasured, unseenLane);
    unseen = _mm256_add_epi32(unseen, unseenLane);
    overLow = _mm256_add_epi32(overLow, _mm256_cmpgt_epi32(over, low));
    overHigh = _mm256_add_epi32(overHigh, _mm256_cmpgt_epi32(over, high));
    overDueHigh =
        _mm256_add_epi32(overDueHigh, _mm256_cmpgt_epi32(over, dueHigh));
    moved = _mm256_add_epi32(moved, adv);
    _mm256_store_si256(reinterpret_cast<__m256i*>(excess), over);
    const auto dueMask = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(over, due))));
    // The row of these eight: a space before each glyph whose gap before
    // it is due, the last one's kept for the next step.
    const uint32_t lanes = std::min(count - i, 8u);
    const uint32_t spaces = (pending | (dueMask << 1)) & ((1u << lanes) - 1u);
    pending = (dueMask >> (lanes - 1)) & 1u;
    const __m256i codes = _mm256_srli_epi32(pair, 16);
    const __m256i eight =
        _mm256_permute4x64_epi64(_mm256_packus_epi32(codes, codes), 0x88);
    const __m256i control = _mm256_load_si256(
        reinterpret_cast<const __m256i*>(kSpreads.control[spaces]));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(row.line + n),
        _mm256_or_si256(
            _mm256_shuffle_epi8(eight, control),
            _mm256_and_si256(_mm256_cmpeq_epi16(control, hole), blank)));
    n += lanes + static_cast<uint32_t>(__builtin_popcount(spaces));
  }
  // Each compare gave -1 a lane; the lanes past the record in the last
  // step were unmeasured.
  const uint32_t past = (8u - count % 8u) % 8u;
  row.length = n;
  row.pending = pending;
  row.unseen = 0u - LaneSum(unseen) - past;
  row.overLow = 0u - LaneSum(overLow);
  row.overHigh = 0u - LaneSum(overHigh);
  row.overDueHigh = 0u - LaneSum(overDueHigh);
  row.moved = LaneSum(moved);
  row.lastExcess = excess[(count - 1) % 8u];
  row.lastAdvance = advance[count - 1];
  return true;
}

}  // namespace kx

#endif

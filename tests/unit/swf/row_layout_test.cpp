// The loader binds LayOutRow to its AVX2 version where the processor has
// it, so the whole suite reads through that one there; the portable one
// then runs only here. Both must give the same row, the same counts and the
// same refusals for every record: entries of every width the AVX2 version
// takes and of some it hands back, every count to 255 (steps of eight and
// the lanes past the record), glyphs outside the table, space glyphs,
// unknown widths, advances of 0, excesses a twip either side of each bound.
#include "swf/row_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "swf/glyph_metrics.h"
#include "swf/word_spaces.h"

namespace {

using kx::Row;
using kx::RowFigures;

// Entries written most significant bit first from the first byte, with 32
// readable bytes after the last one, as the reader's buffer keeps them.
std::vector<uint8_t> Entries(const std::vector<uint32_t>& glyphs,
                             const std::vector<int32_t>& advances,
                             uint32_t glyphBits, uint32_t advanceBits) {
  std::vector<uint8_t> bytes(
      (glyphs.size() * (glyphBits + advanceBits) + 7) / 8 + 32);
  uint64_t at = 0;
  const auto put = [&](uint64_t value, uint32_t bits) {
    for (uint32_t b = bits; b-- > 0; ++at) {
      if (((value >> b) & 1u) != 0)
        bytes[at / 8] |= static_cast<uint8_t>(0x80u >> (at % 8));
    }
  };
  for (size_t i = 0; i < glyphs.size(); ++i) {
    put(glyphs[i], glyphBits);
    put(static_cast<uint32_t>(advances[i]), advanceBits);
  }
  return bytes;
}

void ExpectSameRow(const RowFigures& f, const char* what) {
  Row portable;
  Row avx;
  const bool laidPortable = kx::LayOutRowPortable(f, portable);
  const bool laidAvx = kx::LayOutRowAvx2(f, avx);
  ASSERT_EQ(laidPortable, laidAvx) << what;
  if (!laidPortable) return;
  ASSERT_EQ(portable.length, avx.length) << what;
  EXPECT_EQ(0, std::memcmp(portable.line, avx.line, portable.length * 2))
      << what;
  EXPECT_EQ(portable.pending, avx.pending) << what;
  EXPECT_EQ(portable.unseen, avx.unseen) << what;
  EXPECT_EQ(portable.overLow, avx.overLow) << what;
  EXPECT_EQ(portable.overHigh, avx.overHigh) << what;
  EXPECT_EQ(portable.overDueHigh, avx.overDueHigh) << what;
  EXPECT_EQ(portable.moved, avx.moved) << what;
  EXPECT_EQ(portable.lastExcess, avx.lastExcess) << what;
  EXPECT_EQ(portable.lastAdvance, avx.lastAdvance) << what;
}

TEST(RowLayout, BothVersionsLayOutEveryRecordAlike) {
  if (!kx::AvxRowsRun()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(25);
  const auto pick = [&](uint32_t from, uint32_t to) {
    return std::uniform_int_distribution<uint32_t>(from, to)(random);
  };
  uint32_t laid = 0;
  for (int round = 0; round < 4000; ++round) {
    const uint32_t glyphBits = round % 50 == 0 ? pick(17, 20) : pick(1, 16);
    const uint32_t widest =
        std::min(31u, (round % 40 == 0 ? 57u : 25u) - glyphBits);
    const uint32_t advanceBits = pick(1, std::max(1u, widest));
    const uint32_t covered = std::min<uint32_t>(
        pick(1, 300), glyphBits >= 16 ? 300u : (1u << glyphBits));
    // The code block: codes, natural advances, their mean.
    std::vector<uint16_t> block(2 * covered + 1);
    for (uint32_t g = 0; g < covered; ++g) {
      block[g] = static_cast<uint16_t>(pick(0x21, 0xFFFF));
      block[covered + g] = pick(0, 9) == 0
                               ? kx::kUnknownAdvance
                               : static_cast<uint16_t>(pick(0, 2048));
    }
    block[2 * covered] = 1000;
    const uint32_t count = round < 255 ? round + 1 : pick(1, 255);
    const int32_t advanceTop = (1 << (advanceBits - 1)) - 1;
    // Excesses gather about a spacing and a due, so that the bounds fall
    // among them.
    const int32_t spacing = static_cast<int32_t>(pick(0, 40)) - 20;
    const int32_t threshold = static_cast<int32_t>(pick(1, 200));
    const uint64_t factor =
        round % 30 == 0 ? (uint64_t{1} << 32) + pick(0, 9)
                        : (uint64_t{pick(1, 65535)} << 20) / pick(1024, 20480);
    std::vector<uint32_t> glyphs(count);
    std::vector<int32_t> advances(count);
    const bool refuse = pick(0, 9) == 0;
    const uint32_t spaceGlyph =
        covered == 1 || pick(0, 1) == 0 ? 0xFFFFFFFFu : pick(0, covered - 1);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t glyph = pick(0, covered - 1);
      while (glyph == spaceGlyph) glyph = pick(0, covered - 1);
      if (refuse && pick(0, count) == 0) {
        glyph = pick(0, 1) == 0 || spaceGlyph == 0xFFFFFFFFu
                    ? std::min<uint32_t>(
                          covered + pick(0, 3),
                          (glyphBits >= 32 ? ~0u : (1u << glyphBits) - 1))
                    : spaceGlyph;
      }
      glyphs[i] = glyph;
      const uint16_t width = block[covered + std::min(glyph, covered - 1)];
      const int64_t natural =
          width == kx::kUnknownAdvance ? 0 : (width * factor) >> 20;
      int64_t advance =
          natural + spacing + static_cast<int32_t>(pick(0, 4)) - 2;
      if (pick(0, 5) == 0)
        advance += threshold + static_cast<int32_t>(pick(0, 4)) - 2;
      if (pick(0, 30) == 0) advance = 0;
      advances[i] = static_cast<int32_t>(
          std::clamp<int64_t>(advance, -advanceTop - 1, advanceTop));
    }
    const std::vector<uint8_t> bytes =
        Entries(glyphs, advances, glyphBits, advanceBits);
    RowFigures f;
    f.base = bytes.data();
    f.count = count;
    f.glyphBits = static_cast<uint8_t>(glyphBits);
    f.advanceBits = static_cast<uint8_t>(advanceBits);
    f.codes = block.data();
    f.widths = block.data() + covered;
    f.covered = covered;
    f.spaceGlyph = spaceGlyph;
    f.factor = factor;
    f.low = spacing - threshold / 4 - 1;
    f.high = spacing + threshold / 4;
    f.due = std::max(0, f.low + threshold);
    f.dueHigh = f.high + threshold;
    f.opened = pick(0, 1);
    ExpectSameRow(f, ("round " + std::to_string(round)).c_str());
    if (HasFatalFailure()) return;
    Row row;
    laid += kx::LayOutRowPortable(f, row) ? 1u : 0u;
  }
  // Most records are laid out, and some refused.
  EXPECT_GT(laid, 3000u);
  EXPECT_LT(laid, 4000u);
}

}  // namespace

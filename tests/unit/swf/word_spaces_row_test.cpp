// Word spaces lay out most records in one pass against the spacing of the
// record before (a guess, checked afterwards), and weigh the rest whole:
// records whose advances take 32 bits always go the weighed way. The same
// records written with 16-bit and with 32-bit advances must read alike,
// call for call, over records that put the guess wrong in every way: a
// spacing that changes from record to record, excesses a twip either side
// of the threshold, glyphs without a width, of advance 0, outside the code
// table, space glyphs, fonts with a second space code; and read in chunks
// as in one read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

constexpr int32_t kWidth = 512;  // of every letter, in a 1024-unit EM
constexpr int32_t kSpace = 256;
constexpr uint32_t kLetters = 26;  // glyphs 1-26; glyph 0 is the space
constexpr uint16_t kOutside = 200;

std::vector<uint16_t> Codes(bool noBreak) {
  std::vector<uint16_t> codes = {0x20};
  for (uint16_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);
  if (noBreak) codes.push_back(0xA0);
  return codes;
}

// Font 1 with a layout, one glyph of it without a width (an advance of 0);
// font 2 outlines only, one of them empty; font 3 with a no-break space
// beside its space.
std::vector<Bytes> Fonts() {
  std::vector<int16_t> advances(kLetters + 1, kWidth);
  advances[0] = kSpace;
  advances[7] = 0;
  std::vector<int32_t> edges(kLetters + 1, kWidth - 40);
  edges[0] = 0;
  edges[11] = 0;
  std::vector<int16_t> third(kLetters + 2, kWidth);
  third[0] = kSpace;
  return {Tag(TagCode::DefineFont2,
              DefineFont2({.fontId = 1, .codes = Codes(false),
                           .advances = advances})),
          Tag(TagCode::DefineFont2,
              DefineFont2({.fontId = 2, .codes = Codes(false),
                           .rightEdges = edges})),
          Tag(TagCode::DefineFont2,
              DefineFont2({.fontId = 3, .name = "Third",
                           .codes = Codes(true), .advances = third}))};
}

// A text of random lines: each record's own spacing, its glyphs' jitter
// and its word gaps drawn around the in-record threshold at the height in
// force, so that the spacing guessed from the record before is now right,
// now a little off, now far off.
std::vector<TextRecordSpec> RandomText(std::mt19937& random) {
  const auto below = [&random](uint32_t n) {
    return static_cast<int32_t>(random() % n);
  };
  constexpr uint16_t kHeights[] = {1024, 240, 600, 20};
  std::vector<TextRecordSpec> records;
  uint16_t height = 1024;
  int16_t y = 100;
  const int lines = 1 + below(6);
  for (int line = 0; line < lines; ++line) {
    const int parts = 1 + below(3);
    int32_t x = 0;
    for (int part = 0; part < parts; ++part) {
      TextRecordSpec record;
      if (records.empty() || (part == 0 && below(2) == 0)) {
        record.fontId = static_cast<uint16_t>(1 + below(3));
        height = kHeights[below(4)];
        record.height = height;
      }
      if (part == 0) {
        record.y = y;
        y = static_cast<int16_t>(y + 1500);
      }
      if (part > 0 && below(3) != 0) {
        x += below(2) == 0 ? 300 : below(3000);
        record.x = static_cast<int16_t>(x);
      }
      // In twips at this height: a letter's width, and a threshold of
      // about 0.275 of it.
      const int32_t natural = kWidth * height / 1024;
      const int32_t threshold = natural * 275 / 1000;
      constexpr int32_t kSpacings[] = {0, 0, 0, 1, 3, -20, 60, 150};
      const int32_t spacing = below(4) == 0
                                  ? below(400) - 100
                                  : kSpacings[below(8)] * height / 1024;
      constexpr uint32_t kJitters[] = {4, 4, 40, 200};
      const int32_t jitter = 1 + below(kJitters[below(4)]);
      const int glyphs = below(8) == 0 ? 1 + below(3) : 4 + below(60);
      // Now and then a record of many glyphs without a width (glyph 7 of
      // font 1, 11 of font 2), which the spacing's rank leaves out.
      const bool unknown = below(6) == 0;
      for (int g = 0; g < glyphs; ++g) {
        GlyphEntry entry{1 + static_cast<uint32_t>(below(kLetters)),
                         natural + spacing + below(jitter)};
        if (unknown && below(2) == 0) entry.index = below(2) == 0 ? 7 : 11;
        const int32_t kind = below(60);
        if (kind < 9) {
          // A word gap: a twip either side of the threshold, or wider.
          const int32_t near[] = {threshold - 1, threshold, threshold + 1,
                                  threshold + 2, 2 * threshold, 4 * threshold};
          entry.advance = natural + spacing + near[below(6)];
        } else if (kind == 9) {
          entry.advance = 0;
        } else if (kind == 10) {
          entry.index = kOutside;
        } else if (kind == 11) {
          entry.index = 0;  // a space glyph
        } else if (kind == 12) {
          entry.index = kLetters + 1;  // the no-break space of font 3
        } else if (kind == 13) {
          entry.advance = -entry.advance;
        }
        x += entry.advance;
        record.glyphs.push_back(entry);
      }
      records.push_back(std::move(record));
    }
  }
  return records;
}

Bytes MovieOf(const std::vector<TextRecordSpec>& records, uint8_t advanceBits) {
  std::vector<Bytes> tags = Fonts();
  tags.push_back(TextTag(
      {.glyphBits = 8, .advanceBits = advanceBits, .records = records}));
  return Movie(tags);
}

TEST(WordSpacesRow, TheGuessedRowReadsAsTheWeighedRecord) {
  std::mt19937 random(20270102);
  uint32_t spaced = 0;
  for (int text = 0; text < 300; ++text) {
    SCOPED_TRACE(text);
    const std::vector<TextRecordSpec> records = RandomText(random);
    const Bytes guessed = MovieOf(records, 16);
    std::string without;
    {
      ScopedOption off(
          KX_SWF_OPTION_EXTENSIONS,
          ExtensionValue(KX_SWF_EXT_KNOWN & ~KX_SWF_EXT_WORD_SPACES));
      without = kxtest::ReadMovie(guessed).text;
    }
    ScopedOption on(KX_SWF_OPTION_EXTENSIONS,
                    ExtensionValue(KX_SWF_EXT_KNOWN));
    const std::string read = kxtest::ReadMovie(guessed).text;
    ASSERT_EQ(read, kxtest::ReadMovie(MovieOf(records, 32)).text);
    if (read != without) ++spaced;
    if (text % 10 == 0) {
      const auto comparison = kxtest::CompareChunked(guessed, text % 20 == 0);
      EXPECT_EQ(comparison.chunked, comparison.unbroken);
    }
  }
  // Most texts do get spaces, so their rows are weighed at all.
  EXPECT_GT(spaced, 150u);
}

}  // namespace

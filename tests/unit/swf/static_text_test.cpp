// Static text: glyphs through the font's codes, lines and their breaks,
// the matrix, and text records at the edges of their tag and of the input.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::FontTag;
using kxtest::Line;
using kxtest::ReadMovie;
using kxtest::TestFont;
using kxtest::TextOfLines;

constexpr const char* kPrelude = "Sec(0,0,0) Cs(0x14B00000) ";

std::string Read(const std::vector<Bytes>& tags) {
  return ReadMovie(Movie(tags)).text;
}

std::vector<GlyphEntry> Spell(std::u16string_view text) {
  return TestFont().Glyphs(text);
}

TEST(StaticText, LinesAndTheirBreaks) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    const char* expected;
  };
  const Case cases[] = {
      {"one line in several records",
       {{u"Hello", 10}, {u" wor", 10}, {u"ld", std::nullopt}},
       "'Hello world' B1"},
      {"a break between lines",
       {{u"one", 10}, {u"two", 30}},
       "'one' B1 'two' B1"},
      {"no break before the first line, whatever its y",
       {{u"top", 500}},
       "'top' B1"},
      {"a line of -1 marks no line: no break after it",
       {{u"a", -1}, {u"b", 40}},
       "'ab' B1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read({FontTag(), TextOfLines(c.lines)}),
              kPrelude + std::string(c.expected) + " B2")
        << c.what;
  }
}

TEST(StaticText, GlyphsOutsideTheTableDeliverNothingButTheBreakStays) {
  TextSpec text;
  text.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"a")},
                  {.y = 20, .glyphs = {{500}, {900}}},  // outside the table
                  {.y = 30, .glyphs = Spell(u"b")}};
  // The second line breaks but delivers nothing, so lastY stays at 10 and
  // the third line breaks again.
  EXPECT_EQ(Read({FontTag(), TextTag(text)}),
            std::string(kPrelude) + "'a' B1 B1 'b' B1 B2");
}

TEST(StaticText, EmptyRecordOnANewLineSendsNoBreak) {
  TextSpec text;
  text.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"a")},
                  {.y = 20, .glyphs = {}},
                  {.glyphs = Spell(u"b")}};  // continues the line of 'a'
  EXPECT_EQ(Read({FontTag(), TextTag(text)}),
            std::string(kPrelude) + "'ab' B1 B2");
}

TEST(StaticText, UnregisteredFontsDeliverNothingUntilAKnownOne) {
  TextSpec text;
  text.records = {{.fontId = 7, .y = 10, .glyphs = Spell(u"x")},
                  {.y = 20, .glyphs = Spell(u"y")},
                  {.fontId = 1, .y = 30, .glyphs = Spell(u"z")}};
  EXPECT_EQ(Read({FontTag(), TextTag(text)}),
            std::string(kPrelude) + "'z' B1 B2");
}

TEST(StaticText, FontCarriesOverFromTheTagBefore) {
  TextSpec second;
  second.records = {{.y = 10, .glyphs = Spell(u"more")}};  // no font named
  EXPECT_EQ(Read({FontTag(), TextOfLines({{u"first", 10}}), TextTag(second)}),
            std::string(kPrelude) + "'first' B1 'more' B1 B2");
}

TEST(StaticText, ColourWidthFollowsTheTextVersion) {
  for (int version : {1, 2}) {
    TextSpec text;
    text.version = version;
    text.records = {{.fontId = 1, .color = 0x11223344, .x = 5, .y = 10,
                     .glyphs = Spell(u"colour")}};
    EXPECT_EQ(Read({FontTag(), TextTag(text)}),
              std::string(kPrelude) + "'colour' B1 B2")
        << version;
  }
}

TEST(StaticText, MatricesAndGlyphRunsEndingOnByteBoundaries) {
  struct Case {
    const char* what;
    MatrixSpec matrix;
    uint8_t glyphBits;
    uint8_t advanceBits;
  };
  const Case cases[] = {
      // 1 + 5 + 1 + 1 + 1 + 5 + 1 + 1 = 16 bits
      {"matrix of exactly two bytes",
       {.scale = std::pair{0, 0}, .scaleBits = 1, .translateBits = 1}, 8, 8},
      {"matrix with rotation", {.scale = std::pair{65536, 65536},
                                .rotate = std::pair{-3, 7},
                                .translateX = -200, .translateY = 400}, 7, 9},
      {"matrix of one byte", {.translateBits = 0}, 8, 0},
      {"odd widths", {}, 13, 5},
      {"wide glyph fields", {}, 32, 32},
  };
  for (const Case& c : cases) {
    TextSpec text;
    text.matrix = c.matrix;
    text.glyphBits = c.glyphBits;
    text.advanceBits = c.advanceBits;
    text.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"ab")},
                    {.y = 20, .glyphs = Spell(u"cd")}};
    EXPECT_EQ(Read({FontTag(), TextTag(text), EditTextTag({.text = "z"})}),
              std::string(kPrelude) + "'ab' B1 'cd' B1 'z' B1 B2")
        << c.what;
  }
}

TEST(StaticText, IndexOfAllOnesIsOutsideEveryTable) {
  TextSpec text;
  text.glyphBits = 32;
  text.records = {{.fontId = 1, .y = 10,
                   .glyphs = {{0xFFFFFFFF}, {1}, {0xFFFFFFFF}}}};
  EXPECT_EQ(Read({FontTag(), TextTag(text)}),
            std::string(kPrelude) + "'A' B1 B2");
}

TEST(StaticText, TextWithoutCharactersStillClosesItsParagraph) {
  TextSpec text;
  EXPECT_EQ(Read({FontTag(), TextTag(text)}), std::string(kPrelude) + "B1 B2");
}

// A record list cut right after a flags byte, with glyph fields of 8 + 8
// bits: the step back after the run must not land on the last real byte
// and decode the same record forever.
TEST(StaticText, RecordListCutAfterItsFlagsByteEnds) {
  TextSpec text;
  text.advanceBits = 8;
  text.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"ab")}};
  text.endFlag = false;
  Bytes body = DefineText(text);
  body.push_back(0x80);  // a record begins, then the input ends
  Bytes movie = Movie({FontTag()}, {.endTag = false});
  PutBytes(movie, TagHeader(static_cast<uint16_t>(TagCode::DefineText),
                            static_cast<uint32_t>(body.size()), true));
  PutBytes(movie, body);
  kxtest::RunSettings settings;
  const auto run = ReadMovie(movie, settings);
  EXPECT_EQ(run.outcome.reads, 1u);
  // The open steps over the tag and meets the end of input (E9); the read
  // reports that after the tag (E31) and meets it again.
  EXPECT_EQ(run.text,
            "E9 " + std::string(kPrelude) + "'ab' B1 E31 E9 E31 B2");
}

// Each tag's records end with its body: a chain of small text tags whose
// bytes read as records must not make every tag decode all that follow.
TEST(StaticText, RecordsEndWithTheirTag) {
  // A text tag without its end flag, then a tag whose bytes look like a
  // record in font 1 ("D0 02 ..." style): its glyphs must not show up as
  // the first tag's.
  TextSpec open;
  open.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"x")}};
  open.endFlag = false;
  Bytes lookalike = {0x8A, 0x01, 0x00, 0x0A, 0x00, 0xF0, 0x00, 0x02,
                     0x02, 0x00, 0x03, 0x00};
  EXPECT_EQ(Read({FontTag(), TextTag(open),
                  Tag(OtherTag::DefineShape, lookalike)}),
            std::string(kPrelude) + "'x' B1 B2");
}

TEST(StaticText, GlyphEntriesBeyondTheTagAreNotDecoded) {
  TextSpec text;
  text.records = {{.fontId = 1, .y = 10, .glyphs = Spell(u"abcd")}};
  Bytes body = DefineText(text);
  // Cut the body inside the glyph entries: the tag says it ends there,
  // and the bytes after it belong to the next tag.
  body.resize(body.size() - 4);
  const Bytes tag = Tag(TagCode::DefineText, body);
  const auto run = ReadMovie(Movie({FontTag(), tag, EditTextTag({.text = "n"})}));
  // Two 20-bit entries fit in the remaining bytes.
  EXPECT_EQ(run.text, std::string(kPrelude) + "'ab' B1 'n' B1 B2");
}

}  // namespace

// Word spaces in fonts without an advance table whose spaces are narrower
// than a text face's: a condensed face's spaces fell under the share of a
// typical advance a gap must exceed, and its words ran together
// ("THANTHIS"). Each font now learns its own word gap from its text, where
// the gaps inside words and the spaces lie clearly apart; where they do
// not, or a pixel of rounding would reach the lowered threshold, the usual
// one stays. And a font whose outlines reach past the advances they are
// drawn with measured every glyph by its outline, so that gaps inside words
// looked like spaces and spaces like none.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPRSTUVWXY";
constexpr uint16_t kHeight = 1024;  // one font unit a twip

// A condensed all-caps face: every glyph 640 units, its outline 40 short.
// Its typical advance is 600 units, so the usual threshold is 165 twips at
// this height: a space of 200 passes it, one of 130 does not.
constexpr int16_t kAdvance = 640;
constexpr int16_t kBearing = 40;

uint32_t IndexOf(char c) {
  const size_t at = kLetters.find(c);
  EXPECT_NE(at, std::string_view::npos) << c;
  return static_cast<uint32_t>(at);
}

// outlineOf(i): how far glyph i's outline reaches.
template <typename Outline>
Bytes FontTag(Outline outlineOf) {
  Font2Spec font;
  for (uint32_t i = 0; i < kLetters.size(); ++i) {
    font.codes.push_back(static_cast<uint16_t>(kLetters[i]));
    font.rightEdges.push_back(outlineOf(i));
  }
  return Tag(TagCode::DefineFont2, DefineFont2(font));
}
Bytes CondensedFont() {
  return FontTag([](uint32_t) { return kAdvance - kBearing; });
}

// A line as Flash lays out text without space glyphs: each space's width
// added to the advance of the glyph before it ('_' a narrow space, ' ' a
// wide one), or (words) each word a record at its XOffset. advanceOf(c, i)
// is the advance of the i-th letter of the line.
struct Line {
  std::string text;
  int16_t y;
  uint16_t height = kHeight;
};
template <typename Advance>
std::vector<TextRecordSpec> Layout(const Line& line, bool words, int32_t wide,
                                   int32_t narrow, Advance advanceOf) {
  std::vector<TextRecordSpec> records(1);
  records[0].fontId = 1;
  records[0].height = line.height;
  records[0].x = 0;
  records[0].y = line.y;
  int32_t x = 0;
  uint32_t n = 0;
  for (char c : line.text) {
    if (c == ' ' || c == '_') {
      const int32_t space = (c == ' ' ? wide : narrow) * line.height / kHeight;
      x += space;
      if (words) {
        records.emplace_back().x = static_cast<int16_t>(x);
      } else {
        records.back().glyphs.back().advance += space;
      }
      continue;
    }
    const int32_t advance = advanceOf(c, n++) * line.height / kHeight;
    records.back().glyphs.push_back({IndexOf(c), advance});
    x += advance;
  }
  return records;
}

template <typename Advance>
Bytes TextOf(const std::vector<Line>& lines, bool words, int32_t wide,
             int32_t narrow, Advance advanceOf) {
  TextSpec text;
  text.characterId = 2;
  for (const Line& line : lines) {
    const auto more = Layout(line, words, wide, narrow, advanceOf);
    text.records.insert(text.records.end(), more.begin(), more.end());
  }
  return TextTag(text);
}
Bytes CondensedText(const std::vector<Line>& lines, bool words) {
  return TextOf(lines, words, 200, 130,
                [](char, uint32_t) { return int32_t{kAdvance}; });
}

// The delivered characters, each taken as one byte (the tests' text is
// ASCII).
std::string ReadText(const Bytes& movie) {
  const std::u16string text = kxtest::DeliveredChars(movie);
  return std::string(text.begin(), text.end());
}

// What a reader should see: every space a space, the lines run on.
std::string Expected(const std::vector<Line>& lines) {
  std::string all;
  for (const Line& line : lines) {
    for (char c : line.text) all.push_back(c == '_' ? ' ' : c);
  }
  return all;
}

// A poster: most spaces 200 units, a third of them 130.
const std::vector<Line> kPoster = {
    {"THE NEW_MAP OF THE_OLD TOWN", 1000},
    {"IS READY_FOR YOU AT_THE DESK", 2200},
    {"BY THE_DOOR", 3400}};

TEST(WordSpacesWordGap, ACondensedFontsNarrowSpacesAreFound) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  for (const bool words : {false, true}) {
    SCOPED_TRACE(words ? "a word per record" : "folded into the advance");
    const Bytes movie = Movie({CondensedFont(), CondensedText(kPoster, words)});
    EXPECT_EQ(ReadText(movie), Expected(kPoster));
    // Learned before the first text is read: stops, and saves and restores
    // at every stop, read the same.
    for (const bool saveRestore : {false, true}) {
      const auto comparison = kxtest::CompareChunked(movie, saveRestore);
      EXPECT_EQ(comparison.chunked, comparison.unbroken);
      EXPECT_GT(comparison.chunkedReads, 2u);
    }
  }
}

// Where the font's text does not show two clusters apart, nothing is
// lowered. Glyphs set 0 to 160 units wider than they are inside words,
// filling the range below the usual threshold (165 twips), stay in their
// words beside spaces of 300: half the spaces would take a 160 for one.
// And a font whose spaces are mostly narrow keeps the usual threshold, so
// that its narrow gaps are not taken for the spaces it shows.
TEST(WordSpacesWordGap, WithoutClearEvidenceTheUsualThresholdStays) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  const std::vector<Line> tracked = {{"THE OLD MAP OF THE NEW TOWN", 1000},
                                     {"IS READY FOR YOU AT THE DESK", 2200},
                                     {"BY THE DOOR", 3400}};
  const Bytes jittered = Movie(
      {CondensedFont(), TextOf(tracked, false, 300, 300, [](char, uint32_t n) {
         constexpr int32_t kWider[] = {0, 0, 0, 0, 40, 80, 120, 160};
         return kAdvance + kWider[n % 8];
       })});
  EXPECT_EQ(ReadText(jittered), Expected(tracked));

  const std::vector<Line> mostlyNarrow = {{"THE_NEW_MAP OF_THE_OLD_TOWN", 1000},
                                          {"IS_READY_FOR_YOU AT_THE_DESK", 2200}};
  const std::string joined = "THENEWMAP OFTHEOLDTOWNISREADYFORYOU ATTHEDESK";
  EXPECT_EQ(ReadText(Movie({CondensedFont(),
                            CondensedText(mostlyNarrow, false)})),
            joined);
}

// The learned threshold never falls under a pixel and a half: at a small
// height a glyph drawn a pixel (20 twips) wide of its place stays in its
// word, where the spaces, wider, are still found.
TEST(WordSpacesWordGap, APixelOfRoundingIsNoSpace) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  // At 300 twips the typical glyph is 175 twips: the learned gap (a tenth
  // of it) would take a pixel for a space.
  const std::vector<Line> small = {{"SMALL PRINT", 1000, 300}};
  const Bytes movie = Movie(
      {CondensedFont(), CondensedText(kPoster, false),
       TextOf(small, false, 200, 130, [](char c, uint32_t) {
         // A tool that rounds to pixels: this M a pixel wider than 187.
         return int32_t{c == 'M' ? kAdvance + 68 : kAdvance};
       })});
  EXPECT_EQ(ReadText(movie), Expected(kPoster) + Expected(small));
}

// Outlines that reach past their advances by 0 to 200 units, glyph by
// glyph (so the edge is no width), spaces of 0.18 EM: read by the edges,
// spaces vanish after the glyphs that reach far.
TEST(WordSpacesWordGap, OutlinesReachingPastTheirAdvances) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  const Bytes font = FontTag([](uint32_t i) {
    return static_cast<int32_t>(500 + (i * 137) % 200);
  });
  // Every glyph before a space is drawn inside a word too.
  const std::vector<Line> lines = {{"THIS TEXT SHOULD DISAPPEAR RAPIDLY", 1000},
                                   {"AND THEN MOVIES SHOULD LOOP", 2200}};
  for (const bool words : {false, true}) {
    SCOPED_TRACE(words ? "a word per record" : "folded into the advance");
    const Bytes movie =
        Movie({font, TextOf(lines, words, 184, 184,
                            [](char, uint32_t) { return int32_t{500}; })});
    EXPECT_EQ(ReadText(movie), Expected(lines));
  }
}

}  // namespace

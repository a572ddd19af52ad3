// The learning of fonts without an advance table, done in one walk for all
// the fonts registered before a text: each font must learn what a walk of
// its own learns, from its own records and within its own window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

// Glyphs whose outlines end a wide side bearing short of their advances,
// but for x and S that reach theirs: read by their edges alone, every gap
// beside the others looks like a word space.
struct Glyph {
  char16_t code;
  int16_t advance;
};
constexpr int16_t kBearing = 200;
const Glyph kGlyphs[] = {{u'0', 569}, {u'1', 569}, {u'2', 569}, {u'4', 569},
                         {u'6', 569}, {u'7', 569}, {u'8', 569}, {u'x', 512},
                         {u'S', 683}, {u'e', 569}, {u'l', 428}, {u'c', 512},
                         {u't', 384}, {u'.', 384}};
constexpr int32_t kSpace = 284;
// x and S are drawn before and after spaces: drawn only before one, a
// glyph's least advance holds a space and it is measured by its outline.
const char16_t* const kLines[] = {u"xS 1024 Sx 768", u"Select. 1.2", u"Sel 10"};

// Glyph i of a reversed font is kGlyphs[n - 1 - i]: one font's records
// counted in another's would then lower the wrong glyphs.
uint32_t IndexOf(char16_t c, bool reversed) {
  for (uint32_t i = 0; i < std::size(kGlyphs); ++i) {
    if (kGlyphs[i].code == c) {
      return reversed ? static_cast<uint32_t>(std::size(kGlyphs)) - 1 - i : i;
    }
  }
  ADD_FAILURE() << "no glyph for " << static_cast<int>(c);
  return 0;
}

Bytes FontTag(uint16_t id) {
  const bool reversed = id % 2 == 0;
  Font2Spec font;
  font.fontId = id;
  for (uint32_t i = 0; i < std::size(kGlyphs); ++i) {
    const Glyph& g = kGlyphs[reversed ? std::size(kGlyphs) - 1 - i : i];
    font.codes.push_back(g.code);
    const bool tight = g.code == u'x' || g.code == u'S';
    font.rightEdges.push_back(
        static_cast<int16_t>(g.advance - (tight ? 0 : kBearing)));
  }
  return Tag(TagCode::DefineFont2, DefineFont2(font));
}

// The lines in one font, each space folded into the advance before it.
Bytes TextIn(uint16_t id) {
  const bool reversed = id % 2 == 0;
  TextSpec text;
  text.characterId = static_cast<uint16_t>(1000 + id);
  int16_t y = 100;
  for (const char16_t* line : kLines) {
    TextRecordSpec& record = text.records.emplace_back();
    record.fontId = id;
    record.height = 1024;
    record.x = 0;
    record.y = y;
    y = static_cast<int16_t>(y + 1200);
    for (const char16_t* c = line; *c != 0; ++c) {
      if (*c == u' ') {
        record.glyphs.back().advance += kSpace;
        continue;
      }
      record.glyphs.push_back(
          {IndexOf(*c, reversed), kGlyphs[IndexOf(*c, false)].advance});
    }
  }
  return TextTag(text);
}

// A tag the walk steps over, of about size bytes.
Bytes Filler(uint32_t size) {
  return Tag(OtherTag::DefineSound, Bytes(size, 0x5A), true);
}

// The delivered characters, each taken as one byte (the tests' text is
// ASCII).
std::string ReadText(const Bytes& movie) {
  const std::u16string text = kxtest::DeliveredChars(movie);
  return std::string(text.begin(), text.end());
}

std::string Lines() {
  std::string all;
  for (const char16_t* line : kLines) {
    for (const char16_t* c = line; *c != 0; ++c) {
      all.push_back(static_cast<char>(*c));
    }
  }
  return all;
}

// Four fonts, two of them with their glyphs in another order, defined
// first; then a text in each, then a font defined between texts.
TEST(WordSpacesLearning, FontsDefinedTogetherEachLearnTheirOwn) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  const Bytes movie = Movie({FontTag(1), FontTag(2), FontTag(3), FontTag(4),
                             TextIn(2), TextIn(1), TextIn(4), TextIn(3),
                             FontTag(6), TextIn(6), TextIn(1)});
  std::string all;
  for (int i = 0; i < 6; ++i) all += Lines();
  EXPECT_EQ(ReadText(movie), all);
  for (const bool saveRestore : {false, true}) {
    SCOPED_TRACE(saveRestore ? "save and restore at every stop" : "stops");
    const auto comparison = kxtest::CompareChunked(movie, saveRestore);
    EXPECT_EQ(comparison.chunked, comparison.unbroken);
    EXPECT_GT(comparison.chunkedReads, 6u);
  }
}

// Each font's window of text to learn from begins at its own tag: a font
// whose window ends before the text learns nothing from it, whatever a
// font defined later learns. Each font then reads as it reads in a movie
// of its own laid out the same.
TEST(WordSpacesLearning, EachFontKeepsItsOwnWindow) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  const uint32_t half = 600 * 1024;
  const Bytes both = Movie({FontTag(1), Filler(half), FontTag(3), Filler(half),
                            TextIn(1), TextIn(3)});
  const Bytes early =
      Movie({FontTag(1), Filler(half), Filler(half), TextIn(1)});
  const Bytes late = Movie({Filler(half), FontTag(3), Filler(half), TextIn(3)});
  EXPECT_EQ(ReadText(late), Lines());
  EXPECT_NE(ReadText(early), Lines());  // read by the outlines' edges
  EXPECT_EQ(ReadText(both), ReadText(early) + ReadText(late));
}

}  // namespace

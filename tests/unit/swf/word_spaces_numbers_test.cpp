// Word spaces in fonts without an advance table, where the outline's right
// edge alone stood in for a glyph's width: too narrow for narrow glyphs and
// for tabular digits, so that every gap after a 1, an l or an i looked like
// a word space ("1 024 x 768", "Sel ect"). Each line is a movie of its own,
// set in both layouts tools write, with the spaces it should have.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

// Advances of a sans-serif face in 1024ths of an EM (tabular digits), and
// how far each outline reaches: wide glyphs to 40 units short of their
// advance, narrow ones (l, i, t, punctuation) to 110 short, and the
// tabular 1 to half its advance.
struct Glyph {
  char16_t code;
  int16_t advance;
  bool narrow;
};
const Glyph kGlyphs[] = {
    {u'0', 569, false}, {u'1', 569, true},      {u'2', 569, false},
    {u'3', 569, false}, {u'4', 569, false},     {u'5', 569, false},
    {u'6', 569, false}, {u'7', 569, false},     {u'8', 569, false},
    {u'.', 284, true},  {u':', 284, true},      {u'x', 512, false},
    {u'M', 853, false}, {u'B', 683, false},     {u'S', 683, false},
    {u'E', 683, false}, {u'C', 740, false},     {u'e', 569, false},
    {u'l', 228, true},  {u'c', 512, false},     {u't', 284, true},
    {u'm', 853, false}, {u'a', 569, false},     {u'i', 228, true},
    {u'o', 569, false}, {u'n', 569, false},     {u'f', 284, true},
    {u'r', 341, false}, {u'\u00A9', 754, false}};
constexpr int32_t kSpace = 284;
constexpr uint16_t kHeight = 1024;  // one font unit a twip

uint32_t IndexOf(char16_t c) {
  for (uint32_t i = 0; i < std::size(kGlyphs); ++i) {
    if (kGlyphs[i].code == c) return i;
  }
  ADD_FAILURE() << "no glyph for " << static_cast<int>(c);
  return 0;
}

Bytes FontTag() {
  Font2Spec font;
  for (const Glyph& g : kGlyphs) {
    font.codes.push_back(g.code);
    font.rightEdges.push_back(g.code == u'1' ? g.advance / 2
                              : g.narrow     ? g.advance - 110
                                             : g.advance - 40);
  }
  return Tag(TagCode::DefineFont2, DefineFont2(font));
}

// Flash's layout: a space's advance added to the glyph before it; or each
// word a record at its XOffset.
std::vector<TextRecordSpec> Layout(std::u16string_view line, bool folded) {
  std::vector<TextRecordSpec> records(1);
  int32_t x = 0;
  records[0].x = 0;
  for (char16_t c : line) {
    if (c == u' ') {
      x += kSpace;
      if (folded) {
        records.back().glyphs.back().advance += kSpace;
      } else {
        records.emplace_back().x = static_cast<int16_t>(x);
      }
      continue;
    }
    const Glyph& g = kGlyphs[IndexOf(c)];
    records.back().glyphs.push_back({IndexOf(c), g.advance});
    x += g.advance;
  }
  records[0].fontId = 1;
  records[0].height = kHeight;
  records[0].y = 100;
  return records;
}

std::u16string ReadText(const Bytes& movie) {
  return kxtest::DeliveredChars(movie);
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The lines of the report that found the fault, each read as it should be;
// and a full stop that is only ever drawn before a space, so that its least
// advance holds one: it is measured by its outline instead.
const char16_t* const kLines[] = {
    u"1024 x 768", u"1.2 MB", u"160 x 600", u"2010 \u00A9",     u"17:05",
    u"Select",     u"Email:", u"Confirm:",  u"Select. Confirm:"};

TEST(WordSpacesWithoutAdvances, NarrowGlyphsAndDigitsSplitNothing) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  for (const bool folded : {true, false}) {
    SCOPED_TRACE(folded ? "folded into the advance" : "a word per record");
    for (const char16_t* line : kLines) {
      const Bytes movie =
          Movie({FontTag(), TextTag({.records = Layout(line, folded)})});
      EXPECT_EQ(Utf8(ReadText(movie)), Utf8(line));
    }
  }
}

// The same lines in a monospaced face, where a narrow glyph sits in the
// middle of its cell: its right side bearing (0.18 to 0.25 EM here) is as
// wide as its left one, and it is drawn that much wider than its outline
// without a space after it. Its left bearing tells so; taken for a glyph
// drawn only before a space (a full stop's wide advance, which its left
// bearing does not cover), it split "Sel ect" and "Confi rm:".
TEST(WordSpacesWithoutAdvances, NarrowGlyphsOfAMonospacedFaceSplitNothing) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  constexpr int16_t kCell = 600;
  Font2Spec font;
  uint32_t narrow = 0;
  for (const Glyph& g : kGlyphs) {
    font.codes.push_back(g.code);
    const int32_t bearing = g.narrow ? 190 + 22 * (narrow++ % 4) : 50;
    font.leftEdges.push_back(bearing);
    font.rightEdges.push_back(kCell - bearing);
  }
  const Bytes fontTag = Tag(TagCode::DefineFont2, DefineFont2(font));
  for (const bool folded : {true, false}) {
    SCOPED_TRACE(folded ? "folded into the advance" : "a word per record");
    for (const char16_t* line : kLines) {
      std::vector<TextRecordSpec> records(1);
      records[0].fontId = 1;
      records[0].height = kHeight;
      records[0].x = 0;
      records[0].y = 100;
      int32_t x = 0;
      for (const char16_t* c = line; *c != 0; ++c) {
        x += kCell;
        if (*c != u' ') {
          records.back().glyphs.push_back({IndexOf(*c), kCell});
        } else if (folded) {
          records.back().glyphs.back().advance += kCell;
        } else {
          records.emplace_back().x = static_cast<int16_t>(x);
        }
      }
      const Bytes movie = Movie({fontTag, TextTag({.records = records})});
      EXPECT_EQ(Utf8(ReadText(movie)), Utf8(line));
    }
  }
}

// What is learned from the movie's text is learned when the font is
// registered, so a read in chunks, with a save and restore at every stop,
// gives what one read gives.
TEST(WordSpacesWithoutAdvances, ReadInChunksAsInOneRead) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  std::vector<TextRecordSpec> records;
  int16_t y = 100;
  for (const char16_t* line : kLines) {
    std::vector<TextRecordSpec> more = Layout(line, true);
    more.front().y = y;
    y = static_cast<int16_t>(y + 1200);
    records.insert(records.end(), more.begin(), more.end());
  }
  const Bytes movie = Movie({FontTag(), TextTag({.records = records})});
  for (const bool saveRestore : {false, true}) {
    const auto comparison = kxtest::CompareChunked(movie, saveRestore);
    EXPECT_EQ(comparison.chunked, comparison.unbroken);
    EXPECT_GT(comparison.chunkedReads, 4u);
  }
  std::u16string all;
  for (const char16_t* line : kLines) all += line;
  EXPECT_EQ(Utf8(ReadText(movie)), Utf8(all));
}

}  // namespace

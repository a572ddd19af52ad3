// Word spaces (extension bit 1): spaces where a gap between glyphs on a line
// is a word space, measured against each font's natural advances (a layout's
// advance table, or the outlines' extents), in both layouts that tools
// write, and that nothing else changes: no space where the author typed
// none, none next to a real space, at a line's start or for a font without
// metrics, and the same text read in chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "kxtest/memory_instrument.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

// Every glyph is half an EM wide; a space a quarter. At a TextHeight of
// 1024 twips one font unit (of a 1024-unit EM) is one twip.
constexpr int32_t kWidth = 512;
constexpr int32_t kSpace = 256;
constexpr uint16_t kHeight = 1024;
constexpr uint16_t kOutside = 200;  // a glyph index past the code table
const std::u16string kLetters = u" abcdefghijklmnopqrstuvwxyz";

enum class FontKind { kLayout, kOutlines, kFont3, kDefineFontAndInfo };

std::vector<uint16_t> Codes(const std::u16string& letters) {
  return std::vector<uint16_t>(letters.begin(), letters.end());
}

// The font in tags: its widths in its own units, glyph 0 the space; more
// glyphs after kLetters, each as wide as a letter, when letters has them.
std::vector<Bytes> FontTags(FontKind kind,
                            const std::u16string& letters = kLetters) {
  std::vector<int16_t> advances;
  std::vector<int32_t> edges;  // outlines a little inside their advance
  for (char16_t c : letters) {
    advances.push_back(static_cast<int16_t>(c == u' ' ? kSpace : kWidth));
    edges.push_back(c == u' ' ? 0 : kWidth - 40);
  }
  switch (kind) {
    case FontKind::kLayout:
      return {Tag(TagCode::DefineFont2,
                  DefineFont2({.codes = Codes(letters), .advances = advances}))};
    case FontKind::kOutlines:
      return {Tag(TagCode::DefineFont2,
                  DefineFont2({.codes = Codes(letters), .rightEdges = edges}))};
    case FontKind::kFont3: {
      for (int16_t& advance : advances)
        advance = static_cast<int16_t>(advance * 20);
      for (int32_t& edge : edges) edge *= 20;
      return {Tag(TagCode::DefineFont3, DefineFont2({.codes = Codes(letters),
                                                     .rightEdges = edges,
                                                     .advances = advances}))};
    }
    case FontKind::kDefineFontAndInfo:
      return {Tag(OtherTag::DefineFont, DefineFont(1, edges)),
              Tag(TagCode::DefineFontInfo, DefineFontInfo({.codes = Codes(letters)}))};
  }
  return {};
}

uint32_t IndexOf(char16_t c) { return static_cast<uint32_t>(kLetters.find(c)); }

// One record; '|' in text stands for a glyph outside the code table.
TextRecordSpec Record(std::u16string_view text, std::optional<int16_t> x,
                      int32_t spacing = 0, std::optional<int16_t> y = {}) {
  TextRecordSpec record;
  record.x = x;
  record.y = y;
  for (char16_t c : text) {
    const bool outside = c == u'|';
    const bool space = c == u' ';
    record.glyphs.push_back(
        {outside ? kOutside : IndexOf(c), (space ? kSpace : kWidth) + spacing});
  }
  return record;
}

// Flash's own layout without space glyphs: a space's advance is added to
// the glyph before it. '|' stands for a glyph outside the code table.
TextRecordSpec Folded(std::u16string_view text, int32_t spacing = 0) {
  TextRecordSpec record;
  for (char16_t c : text) {
    if (c == u' ') {
      record.glyphs.back().advance += kSpace + spacing;
    } else {
      record.glyphs.push_back(
          {c == u'|' ? kOutside : IndexOf(c), kWidth + spacing});
    }
  }
  return record;
}

// Each word a record of its own at its XOffset; wordGap the space's width.
std::vector<TextRecordSpec> Words(std::u16string_view text, int32_t spacing = 0,
                                  int32_t wordGap = kSpace) {
  std::vector<TextRecordSpec> records;
  int32_t x = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u' ', start);
    if (end == std::u16string_view::npos) end = text.size();
    records.push_back(Record(text.substr(start, end - start),
                             static_cast<int16_t>(x), spacing));
    x += static_cast<int32_t>(end - start) * (kWidth + spacing) + wordGap +
         spacing;
    start = end + 1;
  }
  return records;
}

Bytes MovieOf(FontKind kind, std::vector<TextRecordSpec> records) {
  records.front().fontId = 1;
  records.front().height = kHeight;
  if (!records.front().y) records.front().y = 100;
  std::vector<Bytes> tags = FontTags(kind);
  tags.push_back(TextTag({.records = std::move(records)}));
  return Movie(tags);
}

// The characters delivered, a paragraph break as a newline, an error as
// "<error>".
std::u16string ReadText(const Bytes& movie) {
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  kxhost::ReadDocument(kxtest::Api(), file.get(), transcript, {});
  std::u16string text;
  for (const kxhost::RoutineCall& call : transcript.Calls()) {
    if (call.routine == kxhost::Routine::Char) {
      text.push_back(static_cast<char16_t>(call.a));
    } else if (call.routine == kxhost::Routine::Break &&
               call.a == VW_BREAK_PARAGRAPH) {
      text.push_back(u'\n');
    } else if (call.routine == kxhost::Routine::Error) {
      text += u"<error>";
    }
  }
  while (!text.empty() && text.back() == u'\n') text.pop_back();
  return text;
}

std::string Utf8(const std::u16string& text) {
  return std::string(text.begin(), text.end());  // the tests' text is ASCII
}

struct Case {
  const char* what;
  std::vector<TextRecordSpec> records;
  std::u16string expected;
};

std::vector<Case> Cases() {
  std::vector<TextRecordSpec> kerned = {Record(u"avoid", 0)};
  kerned[0].glyphs[0].advance -= 120;  // "av" kerned tight
  kerned[0].glyphs[3].advance += 40;   // "id" a little apart
  std::vector<TextRecordSpec> columns = {Record(u"left", 0),
                                         Record(u"right", 8000)};
  std::vector<TextRecordSpec> spaceGlyph = {Record(u"two words", 0)};
  spaceGlyph[0].glyphs[2].advance += kSpace;  // a gap before a real space
  std::vector<TextRecordSpec> spaceAtEnd = {Record(u"two ", 0),
                                            Record(u"words", 4000)};
  return {
      {"folded into the advance",
       {Folded(u"two short words")},
       u"two short words"},
      {"a word per record", Words(u"two short words"), u"two short words"},
      {"tight text", {Record(u"twoshortwords", 0)}, u"twoshortwords"},
      {"letter-spaced, folded",
       {Folded(u"two short words", 150)},
       u"two short words"},
      {"letter-spaced, a word per record", Words(u"two short words", 150),
       u"two short words"},
      {"kerning pairs", kerned, u"avoid"},
      {"justified: wide word gaps", Words(u"two short words", 0, 700),
       u"two short words"},
      {"a column far off is no space", columns, u"leftright"},
      {"a real space glyph beside a gap", spaceGlyph, u"two words"},
      {"a real space glyph ends the record", spaceAtEnd, u"two words"},
      {"a text with space glyphs of its own keeps its gaps",
       {Record(u"two words", 0), Record(u"more", 5500)},
       u"two wordsmore"},
      {"a gap at a line start",
       {Record(u"two", 0, 0, 100), Record(u"words", 3000, 0, 2000)},
       u"two\nwords"},
      {"no space after a glyph outside the code table",
       {Record(u"ab|", 0), Record(u"cd", 3000)},
       u"abcd"},
      {"a glyph outside the code table in a record with spaces",
       {Folded(u"two sh|ort| words")},
       u"two shortwords"},
  };
}

TEST(WordSpaces, GapsOnALineBecomeSpacesInEveryKindOfFont) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  for (const FontKind kind : {FontKind::kLayout, FontKind::kOutlines,
                              FontKind::kFont3, FontKind::kDefineFontAndInfo}) {
    SCOPED_TRACE(static_cast<int>(kind));
    for (const Case& c : Cases()) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Utf8(ReadText(MovieOf(kind, c.records))), Utf8(c.expected));
    }
  }
}

TEST(WordSpaces, WithoutItsBitTheTextIsWhatItWas) {
  const Bytes movie = MovieOf(FontKind::kLayout, {Folded(u"two words")});
  const Bytes words = MovieOf(FontKind::kLayout, Words(u"two words"));
  const auto transcript = [](const Bytes& m) {
    return kxtest::ReadMovie(m).text;
  };
  const std::string before = transcript(movie);
  const std::string beforeWords = transcript(words);
  ScopedOption other(
      KX_SWF_OPTION_EXTENSIONS,
      ExtensionValue(KX_SWF_EXT_KNOWN & ~KX_SWF_EXT_WORD_SPACES));
  EXPECT_EQ(transcript(movie), before);
  EXPECT_EQ(transcript(words), beforeWords);
  EXPECT_EQ(Utf8(ReadText(movie)), "twowords");
}

// A stop takes effect after the record that opened a line, and the next
// record of that line needs to know where the last one ended (a word per
// record), or that its last glyph carried a space (a line in two records,
// the space folded into the first one's end).
TEST(WordSpaces, ReadInChunksAsInOneRead) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  std::vector<TextRecordSpec> words = Words(u"one two three");
  std::vector<TextRecordSpec> next = Words(u"four five");
  next.front().y = 1500;
  words.insert(words.end(), next.begin(), next.end());
  std::vector<TextRecordSpec> folded = {Folded(u"one two "), Folded(u"three")};
  folded[1].x = static_cast<int16_t>(6 * kWidth + 2 * kSpace);
  folded.insert(folded.begin(), Record(u"zero", 0, 0, 100));
  folded[1].y = 1500;
  for (const auto& records : {words, folded}) {
    const Bytes movie = MovieOf(FontKind::kOutlines, records);
    for (const bool saveRestore : {false, true}) {
      SCOPED_TRACE(saveRestore ? "save and restore at every stop" : "stops");
      const auto comparison = kxtest::CompareChunked(movie, saveRestore);
      EXPECT_EQ(comparison.chunked, comparison.unbroken);
      EXPECT_GT(comparison.chunkedReads, 2u);
    }
  }
  EXPECT_EQ(Utf8(ReadText(MovieOf(FontKind::kOutlines, words))),
            "one two three\nfour five");
  EXPECT_EQ(Utf8(ReadText(MovieOf(FontKind::kOutlines, folded))),
            "zero\none two three");
}

// A font with a space code besides its space glyph (a no-break space) has
// its records weighed code by code: its spaces as before, and once the text
// delivers a space of its own, no more inferred.
TEST(WordSpaces, AFontWithASecondSpaceCodeReadsAsAnother) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(KX_SWF_EXT_KNOWN));
  const std::u16string letters = kLetters + u"\u00A0";
  const uint32_t noBreak = static_cast<uint32_t>(kLetters.size());
  for (const FontKind kind : {FontKind::kLayout, FontKind::kOutlines}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto read = [&](TextRecordSpec record) {
      record.fontId = 1;
      record.height = kHeight;
      record.y = 100;
      std::vector<Bytes> tags = FontTags(kind, letters);
      tags.push_back(TextTag({.records = {record}}));
      return ReadText(Movie(tags));
    };
    EXPECT_EQ(Utf8(read(Folded(u"two short words"))), "two short words");
    TextRecordSpec own = Folded(u"twoo short words");
    own.glyphs[3].index = noBreak;  // "two", a no-break space, "short"
    EXPECT_EQ(read(own), u"two\u00A0shortwords");
  }
}

// The outlines of a DefineFont wait in a block of their own for the
// DefineFontInfo of their id; refused, the font is registered all the same
// and its text comes without inferred spaces, with no error.
TEST(WordSpaces, AFontWhoseOutlinesCannotBeKeptGetsNoSpaces) {
  // Code pages would make the table at the open, before the outlines.
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS,
                  ExtensionValue(KX_SWF_EXT_KNOWN & ~KX_SWF_EXT_CODE_PAGES));
  const Bytes movie =
      MovieOf(FontKind::kDefineFontAndInfo, {Folded(u"two words")});
  EXPECT_EQ(Utf8(ReadText(movie)), "two words");
  // Allocations of the open: the table (made for the waiting outlines),
  // then the outlines' block.
  kxhost::MemoryInstrument memory;
  memory.FailCall(SYS_NATIVE_ALLOC, 2);
  EXPECT_EQ(Utf8(ReadText(movie)), "twowords");
  EXPECT_EQ(memory.LiveBlocks(), 0u);
}

}  // namespace

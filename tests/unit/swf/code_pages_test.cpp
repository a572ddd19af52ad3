// Text in its author's code page (the code-pages extension): crafted
// movies of each code page read as written, chosen by a font's name, a
// language code, Shift-JIS codes or the host's option; what the filter
// answers of its choice; Unicode movies as without the extension; reading
// in chunks; the option asked only with the extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "kxhost/document.h"
#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;

constexpr uint32_t kOn = KX_SWF_EXT_CODE_PAGES;
constexpr uint32_t kAll = KX_SWF_EXT_KNOWN;

struct Reading {
  std::u16string text;  // characters, "\n" for a paragraph break
  KxSwfCodePageInfo info{};
  std::string calls;    // the transcript
};

Reading Read(const Bytes& movie, uint32_t bits,
             std::optional<uint32_t> page = std::nullopt) {
  std::optional<ScopedOption> extensions;
  std::optional<ScopedOption> option;
  if (bits != 0) extensions.emplace(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(bits));
  if (page) option.emplace(KX_SWF_OPTION_CODE_PAGE, ExtensionValue(*page));
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  kxhost::ReadOptions options;
  options.askCodePage = true;
  const auto outcome =
      kxhost::ReadDocument(kxtest::Api(), file.get(), transcript, options);
  Reading reading;
  reading.info = outcome.codePage;
  reading.calls = transcript.Text();
  // What the open delivers (a field that ends its scan) comes again after
  // the section.
  bool section = false;
  for (const kxhost::RoutineCall& call : transcript.Calls()) {
    section = section || call.routine == kxhost::Routine::SectionInfo;
    if (!section) continue;
    if (call.routine == kxhost::Routine::Char) {
      reading.text.push_back(static_cast<char16_t>(call.a));
    } else if (call.routine == kxhost::Routine::Break &&
               call.a == VW_BREAK_PARAGRAPH && !reading.text.empty() &&
               reading.text.back() != u'\n') {
      reading.text.push_back(u'\n');
    }
  }
  while (!reading.text.empty() && reading.text.back() == u'\n') {
    reading.text.pop_back();
  }
  return reading;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// A static text of the codes (one glyph each) in font 1 of that name.
Bytes StaticMovie(const std::string& name, const std::vector<uint16_t>& text,
                  uint8_t version, bool wide = false, uint8_t flags = 0,
                  uint8_t language = 0) {
  std::vector<uint16_t> codes = text;
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::vector<GlyphEntry> glyphs;
  for (uint16_t code : text) {
    glyphs.push_back({static_cast<uint32_t>(
        std::find(codes.begin(), codes.end(), code) - codes.begin())});
  }
  const Bytes font = Tag(TagCode::DefineFont2,
                         DefineFont2({.name = name,
                                      .codes = codes,
                                      .wideCodes = wide,
                                      .otherFlags = flags,
                                      .language = language}));
  const Bytes text1 =
      TextTag({.records = {{.fontId = 1, .y = 100, .glyphs = glyphs}}});
  return Movie({font, text1}, {.version = version});
}

std::vector<uint16_t> Bytes8(const std::string& bytes) {
  std::vector<uint16_t> codes;
  for (unsigned char c : bytes) codes.push_back(c);
  return codes;
}

// Double-byte codes of a text in its page, one a character.
std::vector<uint16_t> Pairs(const std::string& bytes) {
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      codes.push_back(lead);
    } else {
      codes.push_back(static_cast<uint16_t>(
          lead << 8 | static_cast<unsigned char>(bytes[++i])));
    }
  }
  return codes;
}

struct Sample {
  uint32_t page;
  const char* font;  // a Windows font name that says the page
  std::string bytes;
  std::u16string text;
};

// Made with Python's codecs from the words.
const Sample kSingleByte[] = {
    {874, "Tahoma Thai", "\xCA\xC7\xD1\xCA\xB4\xD5", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
    {1250, "Arial CE", "\xA3\xF3" "d\x9F \x8Elu\x9Dou\xE8k\xFD", u"\u0141\u00F3d\u017A \u017Dlu\u0165ou\u010Dk\u00FD"},
    {1251, "Times New Roman CYR", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", u"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440"},
    {1252, "Arial", "\x93Quote\x94 \x96 \x80" "5\x85", u"\u201CQuote\u201D \u2013 \u20AC5\u2026"},
    {1253, "Arial Greek", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
    {1254, "Arial Tur", "\xDDstanbul \xFD\xF0" "d\xFDr \xDEi\xFEli", u"\u0130stanbul \u0131\u011Fd\u0131r \u015Ei\u015Fli"},
    {1255, "Arial (Hebrew)", "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD"},
    {1256, "Arial (Arabic)", "\xE3\xD1\xCD\xC8\xC7", u"\u0645\u0631\u062D\u0628\u0627"},
    {1257, "Arial Baltic", "R\xEEga \xD0iauliai", u"R\u012Bga \u0160iauliai"},
    {1258, "Arial Vietnamese", "Vi\xEA\xF2t", u"Vi\u00EA\u0323t"},
};

const Sample kDoubleByte[] = {
    {932, "MS Gothic", "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83" "e\x83L\x83X\x83g", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8"},
    {936, "SimSun", "\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE", u"\u4E2D\u6587\u6587\u672C"},
    {949, "Gulim", "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE", u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8"},
    {950, "MingLiU", "\xA4\xA4\xA4\xE5\xC1" "c\xC5\xE9", u"\u4E2D\u6587\u7E41\u9AD4"},
};

std::u16string Widened(const std::string& bytes) {
  std::u16string out;
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

TEST(CodePages, StaticTextInEachSingleBytePage) {
  for (const Sample& s : kSingleByte) {
    SCOPED_TRACE(s.font);
    // The name's suffix says the page (1252 is the default).
    const Bytes named = StaticMovie(s.font, Bytes8(s.bytes), 5);
    const Reading read = Read(named, kOn);
    EXPECT_EQ(Utf8(read.text), Utf8(s.text));
    EXPECT_EQ(read.info.codePage, s.page);
    EXPECT_EQ(read.info.source, s.page == 1252 ? KX_SWF_CODE_PAGE_DEFAULT
                                               : KX_SWF_CODE_PAGE_FROM_NAME);
    EXPECT_EQ(read.info.used, 1u);
    // Without the extension: the codes as they are, as always.
    EXPECT_EQ(Utf8(Read(named, 0).text), Utf8(Widened(s.bytes)));
    EXPECT_EQ(Read(named, kAll & ~kOn).calls, Read(named, 0).calls);
    // A name without a suffix: the host's option says it.
    const Bytes plain = StaticMovie("Arial", Bytes8(s.bytes), 5);
    const Reading forced = Read(plain, kOn, s.page);
    EXPECT_EQ(Utf8(forced.text), Utf8(s.text));
    EXPECT_EQ(forced.info.source, KX_SWF_CODE_PAGE_FROM_OPTION);
    // The option wins over the name.
    EXPECT_EQ(Read(named, kOn, 1252).info.codePage, 1252u);
  }
}

TEST(CodePages, ShiftJisCodesInAWideFont) {
  const Sample& japanese = kDoubleByte[0];
  // DefineFont2's Shift-JIS flag, and no flag: the codes decide.
  for (const uint8_t flags : {uint8_t{0x40}, uint8_t{0}}) {
    for (const uint8_t version : {uint8_t{5}, uint8_t{7}}) {
      SCOPED_TRACE(std::to_string(flags) + " SWF " + std::to_string(version));
      const Bytes movie =
          StaticMovie("Font", Pairs(japanese.bytes), version, true, flags);
      const Reading read = Read(movie, kOn);
      EXPECT_EQ(Utf8(read.text), Utf8(japanese.text));
      EXPECT_EQ(read.info.codePage, 932u);
      EXPECT_EQ(read.info.source, KX_SWF_CODE_PAGE_FROM_CODES);
    }
  }
  // A wide font of Unicode codes stays Unicode, flag or not: kana and the
  // common ideographs lie below any Shift-JIS lead byte.
  const std::vector<uint16_t> unicode(japanese.text.begin(), japanese.text.end());
  for (const uint8_t flags : {uint8_t{0x40}, uint8_t{0}}) {
    const Bytes movie = StaticMovie("Font", unicode, 7, true, flags);
    EXPECT_EQ(Read(movie, kAll).calls, Read(movie, kAll & ~kOn).calls);
  }
}

// DefineFontInfo's bit 0x10 reads as Shift-JIS; real movies carry it on
// plain Latin fonts (Arial, Comic Sans) with 8-bit codes, which stay the
// movie's page.
TEST(CodePages, TheFontInfoShiftJisBitOnALatinFont) {
  const std::string bytes = "caf\xE9 \x93ok\x94";
  const std::vector<uint16_t> text = Bytes8(bytes);
  std::vector<uint16_t> codes = text;
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  std::vector<GlyphEntry> glyphs;
  for (uint16_t code : text) {
    glyphs.push_back({static_cast<uint32_t>(
        std::find(codes.begin(), codes.end(), code) - codes.begin())});
  }
  const Bytes movie = Movie(
      {Tag(TagCode::DefineFont, DefineFont(1, std::vector<int32_t>(codes.size(), 100))),
       Tag(TagCode::DefineFontInfo, DefineFontInfo({.name = "Comic Sans MS",
                                                    .codes = codes,
                                                    .wideCodes = false,
                                                    .otherFlags = 0x10})),
       TextTag({.records = {{.fontId = 1, .y = 100, .glyphs = glyphs}}})},
      {.version = 4});
  EXPECT_EQ(Utf8(Read(movie, kOn).text), Utf8(u"caf\u00E9 \u201Cok\u201D"));
}

TEST(CodePages, EditTextInEachDoubleBytePageAndCyrillicGreekTurkish) {
  std::vector<Sample> samples(std::begin(kDoubleByte), std::end(kDoubleByte));
  for (const Sample& s : kSingleByte) {
    if (s.page == 1251 || s.page == 1253 || s.page == 1254) samples.push_back(s);
  }
  for (const Sample& s : samples) {
    for (const bool html : {false, true}) {
      SCOPED_TRACE(std::string(s.font) + (html ? " html" : ""));
      const std::string text =
          html ? "<p>" + s.bytes + " <a href=\"x" + s.bytes + "\">l</a></p>"
               : s.bytes;
      const std::u16string want = html ? s.text + u" l" : s.text;
      const Bytes field = EditTextTag({.font = std::make_pair(uint16_t{1}, uint16_t{240}),
                                       .html = html,
                                       .text = text});
      // The page from the field's font name, then from the option.
      const Bytes font = Tag(TagCode::DefineFont2,
                             DefineFont2({.name = s.font, .codes = {'x'},
                                          .wideCodes = false}));
      for (const uint32_t bits : {kOn, kAll}) {
        const Reading named = Read(Movie({font, field}, {.version = 5}), bits);
        EXPECT_EQ(Utf8(named.text), Utf8(want)) << bits;
        EXPECT_EQ(named.info.codePage, s.page);
        EXPECT_EQ(named.info.used, 1u);
        if (html) {
          const std::u16string target = u"x" + s.text;
          EXPECT_NE(named.calls.find(kxhost::RenderUnits(target)), std::string::npos)
              << named.calls;
        }
      }
      const Reading forced =
          Read(Movie({field}, {.version = 5}), kAll, s.page);
      EXPECT_EQ(Utf8(forced.text), Utf8(want));
      EXPECT_EQ(forced.info.source, KX_SWF_CODE_PAGE_FROM_OPTION);
    }
  }
}

TEST(CodePages, LanguageCodesAndWideAnsiCodes) {
  // A DefineFontInfo2's language code says the double-byte page of a font
  // whose codes are 8-bit or double-byte in it.
  const Sample& korean = kDoubleByte[2];
  const Bytes movie = StaticMovie("Font", Pairs(korean.bytes), 5, true, 0, 3);
  const Reading read = Read(movie, kOn);
  EXPECT_EQ(Utf8(read.text), Utf8(korean.text));
  EXPECT_EQ(read.info.source, KX_SWF_CODE_PAGE_FROM_LANGUAGE);
  // A Flash 6 wide font of ANSI codes (all below 0x100): "Paranın" as the
  // author's Turkish system stored it, read in the page its name says.
  const std::string paranin = "Paran\xFDn";
  const Bytes turkish = StaticMovie("Arial Tur", Bytes8(paranin), 7, true);
  EXPECT_EQ(Utf8(Read(turkish, kOn).text), Utf8(u"Paran\u0131n"));
  // Without a name, such codes are Unicode (Latin-1) apart from the C1
  // controls, which no Unicode text holds.
  const Bytes latin = StaticMovie("Arial", Bytes8("caf\xE9 \x96"), 7, true);
  EXPECT_EQ(Utf8(Read(latin, kOn).text), Utf8(u"caf\u00E9 \u2013"));
}

TEST(CodePages, UnicodeMoviesUnchanged) {
  const std::u16string text = u"Gr\u00FC\u00DFe \u0130stanbul \u4E2D\u6587 \u2014";
  const std::vector<uint16_t> codes(text.begin(), text.end());
  const Bytes font2 = StaticMovie("Arial Tur", codes, 8, true);
  const Bytes info2 = [&] {
    std::vector<GlyphEntry> glyphs;
    for (uint32_t i = 0; i < codes.size(); ++i) glyphs.push_back({i});
    return Movie({Tag(TagCode::DefineFont, DefineFont(1, std::vector<int32_t>(codes.size(), 100))),
                  Tag(TagCode::DefineFontInfo2,
                      DefineFontInfo({.name = "Arial CYR", .codes = codes,
                                      .otherFlags = 0x10, .version = 2,
                                      .language = 1})),
                  TextTag({.records = {{.fontId = 1, .y = 100, .glyphs = glyphs}}})},
                 {.version = 6});
  }();
  const Bytes utf8 = Movie({EditTextTag({.text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94"})},
                           {.version = 6});
  for (const Bytes& movie : {font2, info2, utf8}) {
    EXPECT_EQ(Read(movie, kAll).calls, Read(movie, kAll & ~kOn).calls);
    EXPECT_EQ(Read(movie, kAll).info.used, 0u);
  }
}

TEST(CodePages, RawBytesForTheHostsDetector) {
  const Bytes movie = StaticMovie("Arial", Bytes8("\xDDs"), 5);
  const Reading raw = Read(movie, kOn, KX_SWF_CODE_PAGE_RAW);
  EXPECT_EQ(raw.text, (std::u16string{char16_t(KX_SWF_RAW_BYTE_BASE + 0xDD), u's'}));
  EXPECT_EQ(raw.info.codePage, 0u);
  EXPECT_EQ(raw.info.source, KX_SWF_CODE_PAGE_FROM_RAW);
  // A name's page still wins: the movie says it.
  const Bytes named = StaticMovie("Arial Tur", Bytes8("\xDDs"), 5);
  EXPECT_EQ(Utf8(Read(named, kOn, KX_SWF_CODE_PAGE_RAW).text), Utf8(u"\u0130s"));
  // An unknown number is automatic.
  EXPECT_EQ(Read(named, kOn, 437).info.codePage, 1254u);
}

TEST(CodePages, WithoutTheExtensionNoAnswer) {
  const Bytes movie = StaticMovie("Arial Tur", Bytes8("\xDDs"), 5);
  const Reading off = Read(movie, kAll & ~kOn, 1254);
  EXPECT_EQ(off.info.source, 0u);
  EXPECT_EQ(Utf8(off.text), Utf8(u"\u00DDs"));
}

// The choice is made before the first character: a font with a suffix met
// after the first text changes nothing of the movie's page, and reading in
// chunks (also through saved records) gives one read's calls.
TEST(CodePages, ChunkedEqualsOneRead) {
  const Sample& turkish = kSingleByte[5];
  std::vector<uint16_t> codes = Bytes8(turkish.bytes);
  std::vector<uint16_t> sorted = codes;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<GlyphEntry> glyphs;
  for (uint16_t code : codes) {
    glyphs.push_back({static_cast<uint32_t>(
        std::find(sorted.begin(), sorted.end(), code) - sorted.begin())});
  }
  auto font = [&](uint16_t id, const std::string& name) {
    return Tag(TagCode::DefineFont2,
               DefineFont2({.fontId = id, .name = name, .codes = sorted,
                            .wideCodes = false}));
  };
  auto lines = [&](uint16_t id) {
    return TextTag({.records = {{.fontId = id, .y = 100, .glyphs = glyphs},
                                {.y = 400, .glyphs = glyphs}}});
  };
  const Bytes movie = Movie(
      {font(1, "Arial Tur"), lines(1),
       EditTextTag({.text = turkish.bytes + "\r" + turkish.bytes}),
       font(2, "Arial CYR"), lines(2), font(3, "Arial"), lines(3)},
      {.version = 5});
  const Reading read = Read(movie, kOn);
  EXPECT_EQ(read.info.codePage, 1254u);
  const std::u16string cyrillic = [&] {
    std::u16string out;
    for (unsigned char c : turkish.bytes) {
      out += c == 0xDD ? u'\u042D' : c == 0xFD ? u'\u044D' : c == 0xF0 ? u'\u0440'
           : c == 0xDE ? u'\u042E' : c == 0xFE ? u'\u044E' : static_cast<char16_t>(c);
    }
    return out;
  }();
  const std::u16string t = turkish.text;
  EXPECT_EQ(Utf8(read.text), Utf8(t + u"\n" + t + u"\n" + t + u"\n" + t +
                                  u"\n" + cyrillic + u"\n" + cyrillic + u"\n" +
                                  t + u"\n" + t));
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(kAll));
  for (const bool saveRestore : {false, true}) {
    for (const Bytes& m : {movie, CompressMovie(movie)}) {
      const auto comparison = kxtest::CompareChunked(m, saveRestore);
      EXPECT_EQ(comparison.chunked, comparison.unbroken);
      EXPECT_GT(comparison.chunkedReads, 4u);
    }
  }
}

}  // namespace

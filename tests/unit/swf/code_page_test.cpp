// The code page tables against glibc's iconv, an independent decoder:
// every byte from 0x80 on and every double-byte code (lead 0x81 to 0xFE,
// trail 0x40 to 0xFE) of every page, and the places the tables' source and
// glibc are known to part; then the reading of texts (cut and malformed
// double-byte sequences).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "swf/code_page.h"
#include "swf/written_chars.h"

namespace {

using namespace kx;

// glibc's character for the bytes, or kUnmapped when it converts them to
// nothing or to more than one character.
class Iconv {
 public:
  explicit Iconv(uint32_t page)
      : cd_(iconv_open("UTF-16LE", ("CP" + std::to_string(page)).c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  uint16_t Char(std::vector<char> bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* in = bytes.data();
    size_t inLeft = bytes.size();
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0) {
      return kUnmapped;
    }
    // Flushes a character held back for a combining mark (1255, 1258).
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    if (sizeof out - outLeft != 2) return kUnmapped;
    uint16_t unit;
    std::memcpy(&unit, out, 2);
    return unit;
  }

 private:
  iconv_t cd_;
};

// Where the tables (Python's codecs, which follow Windows) and glibc part:
// 932 maps 0x80, 0xA0 and 0xFD-0xFF as Windows does; 936 leaves 0x80 (the
// euro of later Windows) unmapped; 950 maps 0x80 and reads C6A1-C8FE, the
// ETen extension, as kana and symbols where glibc gives private-use codes.
bool KnownDifference(uint32_t page, uint32_t code) {
  switch (page) {
    case 932:
      return code == 0x80 || code == 0xA0 || (code >= 0xFD && code <= 0xFF);
    case 936:
      return code == 0x80;
    case 950:
      return code == 0x80 || (code >= 0xC6A1 && code <= 0xC8FE);
    default:
      return false;
  }
}

TEST(CodePage, EveryByteAndPairAsIconvDecodesIt) {
  uint32_t pages = 0;
  for (const CodePageTable& table : kCodePageTables) {
    const uint32_t number = table.number;
    const uint8_t page = CodePageIndex(number);
    ASSERT_NE(page, 0);
    Iconv iconv(number);
    ASSERT_TRUE(iconv.ok()) << number;
    const bool dbcs = IsDoubleBytePage(page);
    uint32_t differences = 0;
    uint32_t mapped = 0;
    for (uint32_t byte = 0x80; byte <= 0xFF; ++byte) {
      uint16_t ours = HighChar(page, byte);
      uint16_t theirs = iconv.Char({static_cast<char>(byte)});
      if (ours == kLeadByte) {
        ASSERT_TRUE(dbcs);
        ours = kUnmapped;
      }
      if (KnownDifference(number, byte)) {
        differences += ours != theirs;
        continue;
      }
      ASSERT_EQ(ours, theirs) << number << " byte " << byte;
      mapped += ours != kUnmapped;
      ASSERT_EQ(FontCodeChar(page, static_cast<uint16_t>(byte)), ours);
    }
    for (uint32_t lead = 0x81; dbcs && lead <= 0xFE; ++lead) {
      for (uint32_t trail = 0x40; trail <= 0xFE; ++trail) {
        const auto code = static_cast<uint16_t>(lead << 8 | trail);
        const uint16_t ours = PairChar(page, code);
        const uint16_t theirs = iconv.Char(
            {static_cast<char>(lead), static_cast<char>(trail)});
        if (KnownDifference(number, code)) {
          differences += ours != theirs;
          continue;
        }
        ASSERT_EQ(ours, theirs) << number << " code " << code;
        // A pair is only ever read after a lead byte.
        if (ours != kUnmapped) {
          ASSERT_EQ(HighChar(page, lead), kLeadByte) << number << " " << lead;
          ASSERT_EQ(FontCodeChar(page, code), ours);
        }
        mapped += ours != kUnmapped;
      }
    }
    EXPECT_GT(mapped, dbcs ? 9000u : 90u) << number;
    // Each known difference is real: the list names no code where the two
    // agree by now, or the exceptions hide nothing.
    const uint32_t expected = number == 932   ? 5
                              : number == 936 ? 1
                              : number == 950 ? 409
                                              : 0;
    EXPECT_EQ(differences, expected) << number;
    ++pages;
  }
  EXPECT_EQ(pages, 14u);
}

TEST(CodePage, NumbersAndIndices) {
  for (uint32_t number : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u,
                          1256u, 1257u, 1258u, 932u, 936u, 949u, 950u}) {
    EXPECT_EQ(CodePageNumber(CodePageIndex(number)), number);
  }
  for (uint32_t number : {0u, 1u, 437u, 1200u, 1259u, 65001u}) {
    EXPECT_EQ(CodePageIndex(number), 0) << number;
  }
  EXPECT_EQ(CodePageNumber(kRawPage), 0u);
  EXPECT_FALSE(IsDoubleBytePage(CodePageIndex(1252)));
  EXPECT_TRUE(IsDoubleBytePage(CodePageIndex(932)));
}

// Bytes of a text, read the way the edit and HTML readers read them.
std::u16string ReadText(const std::string& text, uint32_t number) {
  const uint8_t page = number == 0 ? kRawPage : CodePageIndex(number);
  SpanBytes bytes(reinterpret_cast<const uint8_t*>(text.data()),
                  static_cast<uint32_t>(text.size()));
  std::u16string out;
  for (int byte = bytes.Next(); byte >= 0; byte = bytes.Next()) {
    out += byte < 0x80 ? static_cast<char16_t>(byte)
                       : static_cast<char16_t>(PageChar(bytes, byte, page));
  }
  return out;
}

TEST(CodePage, TextsWithCutAndMalformedSequences) {
  struct Case {
    const char* text;
    uint32_t page;
    std::u16string want;
  } cases[] = {
      {"\x93Hi\x94 \x96 \x80", 1252, u"\u201CHi\u201D \u2013 \u20AC"},
      {"\xDD\xFD\xDE\xFE\xD0\xF0", 1254, u"\u0130\u0131\u015E\u015F\u011E\u011F"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"\x81\x81", 1252, u"\uFFFD\uFFFD"},  // undefined in cp1252
      {"\x93\xfa\x96\x7b", 932, u"\u65E5\u672C"},
      {"\xB1\xDD", 932, u"\uFF71\uFF9D"},  // half-width katakana
      {"\x93", 932, u"\uFFFD"},            // a lead byte at the end
      {"\x93<", 932, u"\uFFFD<"},          // a lead byte before ASCII
      {"\x93\xfa\x93", 932, u"\u65E5\uFFFD"},
      {"\xC4\xE3\xBA\xC3", 936, u"\u4F60\u597D"},
      {"\xBE\xC8\xB3\xE7", 949, u"\uC548\uB155"},
      {"\xA2\xE8", 949, u"\uFFFD"},  // lead and trail, no character
      {"\xA4\xA4\xA4\xE5", 950, u"\u4E2D\u6587"},
      {"a\xE9\x93", 0, u"a\uF7E9\uF793"},  // raw bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadText(c.text, c.page), c.want) << c.text << " " << c.page;
  }
}

TEST(CodePage, FontCodes) {
  const uint8_t sjis = CodePageIndex(932);
  EXPECT_EQ(FontCodeChar(sjis, 0x41), 0x41);
  EXPECT_EQ(FontCodeChar(sjis, 0x93FA), 0x65E5);
  EXPECT_EQ(FontCodeChar(sjis, 0x93), kUnmapped);    // a lone lead byte
  EXPECT_EQ(FontCodeChar(sjis, 0x2020), kUnmapped);  // no lead byte
  EXPECT_EQ(FontCodeChar(CodePageIndex(1254), 0xFD), 0x0131);
  EXPECT_EQ(FontCodeChar(CodePageIndex(1254), 0x4E2D), kUnmapped);
  EXPECT_EQ(FontCodeChar(kRawPage, 0xE9), 0xF7E9);
  // The raw range is free in every table.
  for (const CodePageTable& table : kCodePageTables) {
    for (uint32_t i = 0; i < 128; ++i) {
      EXPECT_FALSE(table.high[i] >= 0xF780 && table.high[i] <= 0xF7FF);
    }
  }
}

}  // namespace

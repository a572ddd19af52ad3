// The font table: DefineFont2, DefineFontInfo and DefineFontInfo2 read
// directly, registration rules, and every memory failure point.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "input/input_buffer.h"
#include "kxtest/memory_instrument.h"
#include "support/harness.h"
#include "swf/font_table.h"

namespace {

using namespace kxhost::swf;

// Font tag bodies read straight from a reader over their bytes, with a
// Proc of their own.
class FontTest : public testing::Test {
 protected:
  void SetUp() override { proc_ = VwAllocProc(); }
  void TearDown() override {
    kx::ReleaseFonts(*proc_);
    CloseReader();
    VwFreeProc(proc_);
  }

  // Puts bytes behind the reader; the stream ends where they end unless
  // streamEnd says otherwise.
  InputBuffer& Reader(const Bytes& bytes, int64_t streamEnd = -1) {
    CloseReader();
    file_ = kxhost::MemoryFile::Open(family_, bytes);
    reader_ = kx::BufCreate(file_);
    proc_->streamEnd = streamEnd < 0 ? static_cast<uint32_t>(bytes.size())
                                     : static_cast<uint32_t>(streamEnd);
    return *reader_;
  }
  void CloseReader() {
    if (reader_ != nullptr) kx::BufRelease(reader_);
    if (file_ != nullptr) file_->close(file_);
    reader_ = nullptr;
    file_ = nullptr;
  }

  int Font2(const Bytes& body) {
    return kx::DoFont2(Reader(body), static_cast<uint32_t>(body.size()), *proc_);
  }
  int FontInfo(const Bytes& body, int version) {
    return kx::DoFontInfo(Reader(body), static_cast<uint32_t>(body.size()),
                          version, *proc_);
  }
  std::vector<uint16_t> Codes(uint16_t fontId) {
    const FontEntry* font = kx::FindFont(*proc_, fontId);
    if (font == nullptr) return {};
    return std::vector<uint16_t>(font->codes, font->codes + font->codeCount);
  }

  kxhost::StreamFamily family_;
  HostFile* file_ = nullptr;
  InputBuffer* reader_ = nullptr;
  Proc* proc_ = nullptr;
};

TEST_F(FontTest, Font2NarrowAndWideLayouts) {
  struct Case {
    bool wideOffsets;
    bool wideCodes;
    std::vector<uint16_t> codes;
  };
  const Case cases[] = {
      {false, true, {0x41, 0x4E2D, 0xFFFE}},
      {true, true, {0x61, 0x62}},
      {false, false, {0x41, 0xE9, 0xFF}},
      {true, false, {0x7A}},
  };
  uint16_t id = 1;
  for (const Case& c : cases) {
    const Bytes body = DefineFont2({.fontId = id, .name = "Arial",
                                    .codes = c.codes,
                                    .wideOffsets = c.wideOffsets,
                                    .wideCodes = c.wideCodes});
    EXPECT_EQ(Font2(body), 0);
    EXPECT_EQ(kx::BufTell(*reader_), body.size()) << "at the end of the body";
    EXPECT_EQ(Codes(id), c.codes);
    const FontEntry* font = kx::FindFont(*proc_, id);
    EXPECT_EQ(font->nameLen, 5);
    EXPECT_EQ(std::memcmp(font->fontName, "Arial", 6), 0);
    ++id;
  }
  EXPECT_EQ(proc_->fontCount, 4u);
}

TEST_F(FontTest, Font2CodeTableFarAfterTheOffsetsUsesTheWholeOffset) {
  const Bytes body = DefineFont2({.codes = {0x263A, 0x2603},
                                  .wideOffsets = true,
                                  .shapePadding = 70000});
  EXPECT_EQ(Font2(body), 0);
  EXPECT_EQ(Codes(1), (std::vector<uint16_t>{0x263A, 0x2603}));
  // The code table's position: after FontID, flags, language, name length,
  // name "Font", NumGlyphs, and CodeTableOffset bytes from the OffsetTable.
  EXPECT_EQ(kx::FindFont(*proc_, 1)->codePos,
            2u + 1 + 1 + 1 + 4 + 2 + (3 * 4 + 2 * 2 + 70000));
}

TEST_F(FontTest, Font2WithoutGlyphsHasNoCodeBlock) {
  EXPECT_EQ(Font2(DefineFont2({.codes = {}})), 0);
  const FontEntry* font = kx::FindFont(*proc_, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->codeCount, 0);
  EXPECT_EQ(font->codeHandle, 0u);
  EXPECT_EQ(font->codes, nullptr);
}

TEST_F(FontTest, LongestNameKeepsItsTerminator) {
  const std::string name(255, 'n');
  EXPECT_EQ(Font2(DefineFont2({.name = name, .codes = {1}})), 0);
  const FontEntry* font = kx::FindFont(*proc_, 1);
  EXPECT_EQ(font->nameLen, 255);
  EXPECT_EQ(font->fontName[254], 'n');
  EXPECT_EQ(font->fontName[255], 0);
}

TEST_F(FontTest, FirstRegistrationWinsWhateverTheTagKinds) {
  auto font2 = [](uint16_t code) {
    return DefineFont2({.fontId = 9, .codes = {code}});
  };
  auto info = [](uint16_t code, int version) {
    return DefineFontInfo({.fontId = 9, .codes = {code}, .version = version});
  };
  // Each pair: register with the first, then the second must change nothing.
  for (int first = 0; first < 3; ++first) {
    for (int second = 0; second < 3; ++second) {
      kx::ReleaseFonts(*proc_);
      auto registerAs = [&](int kind, uint16_t code) {
        return kind == 0 ? Font2(font2(code)) : FontInfo(info(code, kind), kind);
      };
      EXPECT_EQ(registerAs(first, 0x100), 0);
      EXPECT_EQ(registerAs(second, 0x200), 1) << first << " then " << second;
      EXPECT_EQ(Codes(9), std::vector<uint16_t>{0x100});
      EXPECT_EQ(proc_->fontCount, 1u);
    }
  }
}

TEST_F(FontTest, NewestFontIsFoundFirst) {
  EXPECT_EQ(kx::FindFont(*proc_, 1), nullptr);  // empty: no table touched
  Font2(DefineFont2({.fontId = 1, .codes = {1}}));
  Font2(DefineFont2({.fontId = 2, .codes = {2}}));
  EXPECT_EQ(kx::FindFont(*proc_, 2), &proc_->fontTable[1]);
  EXPECT_EQ(kx::FindFont(*proc_, 1), &proc_->fontTable[0]);
  EXPECT_EQ(kx::FindFont(*proc_, 3), nullptr);
}

// Lookups go through an index of the ids' hex digits in the table's block,
// rebuilt whenever the table moves. Ids that differ in the last digit
// alone share a leaf of it, whose free slots hold 0, the number of the
// first entry; ids that differ in one other digit share every node above
// it.
TEST_F(FontTest, EveryIdIsFoundAtItsOwnEntry) {
  auto info = [](uint16_t id) {
    return DefineFontInfo({.fontId = id, .name = "", .codes = {}});
  };
  ASSERT_EQ(FontInfo(info(0x1230), 1), 0);
  EXPECT_EQ(kx::FindFont(*proc_, 0x1230), &proc_->fontTable[0]);
  for (uint16_t near : {0x1231, 0x123F, 0x1200, 0x1030, 0x0230, 0x0000}) {
    EXPECT_EQ(kx::FindFont(*proc_, near), nullptr) << near;
  }
  // Then every other id, in an order that scatters them (an odd factor
  // permutes the ids), checked whenever the table has just moved and once
  // all 65536 are in.
  auto nth = [](uint32_t k) {
    return static_cast<uint16_t>(k * 40503u + 0x1230u);
  };
  for (uint32_t k = 1; k <= 65536; ++k) {
    if (k == 65536 || std::has_single_bit(k)) {
      ASSERT_EQ(proc_->fontCount, k);
      for (uint32_t i = 0; i < k; ++i) {
        ASSERT_EQ(kx::FindFont(*proc_, nth(i)), &proc_->fontTable[i]) << k;
      }
      if (k < 65536) {
        ASSERT_EQ(kx::FindFont(*proc_, nth(k)), nullptr) << k;
      }
    }
    if (k < 65536) {
      ASSERT_EQ(FontInfo(info(nth(k)), 1), 0) << k;
    }
  }
  EXPECT_EQ(FontInfo(info(0x1230), 1), 1);  // the first still wins
}

TEST_F(FontTest, Font2KeepsTheCodesThatBeginInsideTheStream) {
  for (bool wide : {true, false}) {
    kx::ReleaseFonts(*proc_);
    Bytes body = DefineFont2({.codes = {0x41, 0x42, 0x43}, .wideCodes = wide});
    // The stream ends inside the code table: after the first code, and
    // half-way through the second when they are wide.
    const size_t tableStart = body.size() - (wide ? 6 : 3);
    body.resize(tableStart + (wide ? 3 : 1));
    EXPECT_EQ(Font2(body), 0);
    const std::vector<uint16_t> expected =
        wide ? std::vector<uint16_t>{0x41, 0xFF42}  // the high byte is missing
             : std::vector<uint16_t>{0x41};
    EXPECT_EQ(Codes(1), expected) << "wide " << wide;
  }
}

TEST_F(FontTest, Font2AnnouncingGlyphsPastTheEndCostsNothing) {
  // A 9-byte DefineFont2 announcing 65535 glyphs whose code table lies past
  // the end: no host call for them, and no block of 65535 codes.
  const Bytes body = {0x01, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  kxhost::MemoryInstrument memory;
  const uint64_t before = family_.TotalCalls();
  EXPECT_EQ(Font2(body), 0);
  EXPECT_LT(family_.TotalCalls() - before, 50u);
  EXPECT_LT(memory.BytesRequested(), 1024u);
  const FontEntry* font = kx::FindFont(*proc_, 1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->codeCount, 0);
  EXPECT_EQ(font->codes, nullptr);
}

TEST_F(FontTest, FontInfoVersions) {
  EXPECT_EQ(FontInfo(DefineFontInfo({.fontId = 3, .codes = {0x41, 0x3042}}), 1),
            0);
  EXPECT_EQ(Codes(3), (std::vector<uint16_t>{0x41, 0x3042}));
  const Bytes info2 = DefineFontInfo({.fontId = 4, .codes = {0xE9, 0x20},
                                      .wideCodes = false, .version = 2});
  EXPECT_EQ(FontInfo(info2, 2), 0);
  EXPECT_EQ(Codes(4), (std::vector<uint16_t>{0xE9, 0x20}));
  EXPECT_EQ(kx::BufTell(*reader_), info2.size());
}

TEST_F(FontTest, FontInfoWithAnOddWideTableEndsAtTheBodyEnd) {
  Bytes body = DefineFontInfo({.codes = {0x41, 0x42}});
  body.push_back(0x43);  // 5 code bytes
  body.push_back(0x99);  // the stream goes on beyond the tag
  const uint32_t length = static_cast<uint32_t>(body.size() - 1);
  EXPECT_EQ(kx::DoFontInfo(Reader(body), length, 1, *proc_), 0);
  EXPECT_EQ(Codes(1), (std::vector<uint16_t>{0x41, 0x42}));
  EXPECT_EQ(kx::FindFont(*proc_, 1)->codes[2], 0x9943);  // read, not counted
  EXPECT_EQ(kx::BufTell(*reader_), length) << "ready for the next header";
}

TEST_F(FontTest, FontInfoWithAnEmptyTableDependsOnTheHost) {
  const Bytes body = DefineFontInfo({.codes = {}});
  EXPECT_EQ(FontInfo(body, 1), 0);
  EXPECT_EQ(kx::FindFont(*proc_, 1)->codeCount, 0);
  kx::ReleaseFonts(*proc_);
  kxhost::MemoryInstrument memory;
  memory.FailCall(SYS_NATIVE_ALLOC, 1);  // the 0-byte block is refused
  EXPECT_EQ(FontInfo(body, 1), 1);
  EXPECT_EQ(proc_->errorCode, 461u);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
}

TEST_F(FontTest, MalformedFontInfoRegistersNothing) {
  struct Case {
    const char* what;
    Bytes body;
  };
  const Case cases[] = {
      {"name longer than the tag", {0x01, 0x00, 0x20, 'a', 'b'}},
      {"tag shorter than its header", {0x01, 0x00, 0x01, 'a'}},
  };
  for (const Case& c : cases) {
    proc_->errorCode = 0;
    kxhost::MemoryInstrument memory;
    EXPECT_EQ(FontInfo(c.body, 1), 1) << c.what;
    EXPECT_EQ(proc_->errorCode, 461u) << c.what;
    EXPECT_EQ(proc_->fontCount, 0u) << c.what;
    EXPECT_EQ(memory.TotalCalls(), 0u) << c.what;
  }
}

TEST_F(FontTest, HugeFontInfoLengthIsBounded) {
  // 23-byte movie body: a long length of 0x80000010 past the end. The table
  // is capped at 65535 codes and nothing past the end is read.
  const Bytes body = {0x01, 0x00, 0x00, 0x01, 0x41, 0x00};
  kxhost::MemoryInstrument memory;
  const uint64_t before = family_.TotalCalls();
  EXPECT_EQ(kx::DoFontInfo(Reader(body), 0x80000010, 1, *proc_), 0);
  EXPECT_LE(memory.BytesRequested(), 65535u * 2 + 2 * sizeof(FontEntry));
  EXPECT_LT(family_.TotalCalls() - before, 50u);
  const FontEntry* font = kx::FindFont(*proc_, 1);
  EXPECT_EQ(font->codeCount, 65535);  // codeCount keeps 16 bits
  EXPECT_EQ(font->codes[0], 0x0041);
  EXPECT_EQ(font->codes[1], 0xFFFF);
}

// Every memory call of a registration, failed in turn: 461, the table
// consistent, nothing leaked, nothing freed twice. (Nothing is resized: the
// table moves to a new block.)
TEST_F(FontTest, EveryMemoryFailurePoint) {
  const Bytes font2a = DefineFont2({.fontId = 1, .codes = {0x41}});
  const Bytes font2b = DefineFont2({.fontId = 2, .codes = {0x42}});
  const Bytes infoC = DefineFontInfo({.fontId = 3, .codes = {0x43}});
  for (SYSNativeOp op : {SYS_NATIVE_ALLOC, SYS_NATIVE_LOCK}) {
    for (uint64_t nth = 1;; ++nth) {
      kxhost::MemoryInstrument memory;
      memory.FailCall(op, nth);
      proc_->errorCode = 0;
      const int a = Font2(font2a);
      const int b = Font2(font2b);
      const int c = FontInfo(infoC, 1);
      const uint64_t calls = memory.Calls(op);
      if (nth > calls) {
        EXPECT_EQ(proc_->errorCode, 0u);
        kx::ReleaseFonts(*proc_);
        break;
      }
      EXPECT_EQ(proc_->errorCode, 461u) << op << " #" << nth;
      EXPECT_TRUE(a == 1 || b == 1 || c == 1);
      // What registered still answers; nothing reaches a missing table.
      for (uint16_t id = 1; id <= 3; ++id) {
        const FontEntry* font = kx::FindFont(*proc_, id);
        if (font != nullptr) {
          EXPECT_EQ(font->codes[0], 0x40 + id) << op << " #" << nth;
        }
      }
      kx::ReleaseFonts(*proc_);
      EXPECT_EQ(memory.LiveBlocks(), 0u) << op << " #" << nth;
      EXPECT_TRUE(memory.Problems().empty())
          << op << " #" << nth << ": " << memory.Problems().front();
      kx::ReleaseFonts(*proc_);  // a second release frees nothing
      EXPECT_TRUE(memory.Problems().empty());
    }
  }
}

}  // namespace

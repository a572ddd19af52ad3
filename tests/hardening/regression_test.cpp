// Regression tests of faults the hardening work found in the filter, one
// group per fault; each group's first comment says what went wrong.
#include <gtest/gtest.h>

#include "host_run.h"
#include "kxtest/linked_filter.h"
#include "kxtest/memory_instrument.h"
#include "swf/font_table.h"

namespace kxhard {
namespace {

using namespace kxhost::swf;

// A frame RECT of Nbits 0, so that tags begin at 13.
MovieSpec Tiny(bool endTag = true) {
  return {.frame = {0, 0, 0, 0, 0}, .endTag = endTag};
}

Bytes Font(uint16_t id, std::vector<uint16_t> codes) {
  return Tag(TagCode::DefineFont2,
             DefineFont2({.fontId = id, .name = "", .codes = std::move(codes)}));
}

// One line of text: glyph 0 of each font named.
Bytes FirstGlyphOf(const std::vector<uint16_t>& fonts) {
  TextSpec text;
  int16_t y = 0;
  for (uint16_t font : fonts) {
    text.records.push_back({.fontId = font, .y = y, .glyphs = {{0}}});
    y = static_cast<int16_t>(y + 20);
  }
  return TextTag(text);
}

std::string Chars(std::initializer_list<uint16_t> codes) {
  std::u16string units;
  for (uint16_t code : codes) units += static_cast<char16_t>(code);
  return "'" + kxhost::RenderUnits(units) + "'";
}

// The font table grew by one entry per registration, so a movie of f
// fonts asked the host for f resizes of f^2 / 2 entries in all: 3000 empty
// DefineFont2 tags (a 33 KB movie) asked for 1.3 GB, 65000 of them
// (700 KB) for 600 GB. It now moves to a block of twice the room when
// full.
TEST(FontTableGrowth, ResizesAreLogarithmicAndBytesLinear) {
  for (const uint16_t fonts : {1, 2, 3, 1000, 3000}) {
    std::vector<Bytes> tags;
    for (uint16_t id = 1; id <= fonts; ++id) {
      tags.push_back(Font(id, {static_cast<uint16_t>(0x100 + id)}));
    }
    const uint16_t middle = static_cast<uint16_t>(fonts / 2 + 1);
    tags.push_back(FirstGlyphOf({1, fonts, middle}));
    kxhost::StreamFamily family;
    kxhost::HostFilePtr file(
        kxhost::MemoryFile::Open(family, Movie(tags, Tiny())));
    kxhost::MemoryInstrument memory;
    kxhost::Transcript transcript;
    kxhost::ReadDocument(kxhost::LinkedFilter(), file.get(), transcript);
    // Every font still answers after the table moved.
    EXPECT_EQ(transcript.Text(),
              "Sec(0,0,0) Cs(0x14B00000) " + Chars({0x101}) + " B1 " +
                  Chars({static_cast<uint16_t>(0x100 + fonts)}) + " B1 " +
                  Chars({static_cast<uint16_t>(0x100 + middle)}) + " B1 B2");
    unsigned moves = 0;
    while ((1u << moves) < fonts) ++moves;
    // The Proc, a code block per font, and the table's first block and
    // its moves.
    EXPECT_EQ(memory.Calls(SYS_NATIVE_ALLOC), 1u + fonts + 1 + moves) << fonts;
    EXPECT_EQ(memory.Calls(SYS_NATIVE_REALLOC), 0u) << fonts;
    // The table's blocks sum to less than four times its final size; each
    // font has a 2-byte code block; the Proc is 1320 bytes.
    EXPECT_LE(memory.BytesRequested(),
              4u * fonts * sizeof(FontEntry) + 2u * fonts + 1320)
        << fonts;
    EXPECT_EQ(memory.LiveBlocks(), 0u);
  }
}

// With doubling, a registration that fails after the table grew leaves it
// larger than its count needs, and a failed move leaves it as it was;
// either way the registrations after the failure must land in the table
// and be found.
TEST(FontTableGrowth, FontsAfterAFailedRegistrationAreFound) {
  struct Case {
    const char* what;
    SYSNativeOp op;
    uint64_t nth;
  };
  // Fonts 1 to 5 after the Proc (alloc 1, lock 1): the table is allocated
  // for font 1 (alloc 2, lock 2) and moved for fonts 2 and 3 (allocs and
  // locks 4 and 6) and 5, each font's code block allocated and locked
  // after it.
  const Case cases[] = {
      {"code block of font 3 not allocated", SYS_NATIVE_ALLOC, 7},
      {"table's new block for font 3 not locked", SYS_NATIVE_LOCK, 6},
      {"table's new block for font 3 refused", SYS_NATIVE_ALLOC, 6},
  };
  std::vector<Bytes> tags = {EditTextTag({.text = "x"})};
  for (uint16_t id = 1; id <= 5; ++id) {
    tags.push_back(Font(id, {static_cast<uint16_t>('a' + id)}));
  }
  tags.push_back(FirstGlyphOf({1, 2, 3, 4, 5}));
  const Bytes movie = Movie(tags, Tiny());
  for (const Case& c : cases) {
    HostPlan plan;
    plan.memoryFault = c.op;
    plan.memoryFaultAt = c.nth;
    const HostRun run = RunDocument(Prepare(movie, Container::Plain), plan);
    // 461 after font 3 and every tag after it; font 3's line is silent.
    EXPECT_EQ(run.text,
              "'x' B1 Sec(0,0,0) Cs(0x14B00000) 'x' B1 E461 E461 E461 'b' B1 "
              "'c' B1 'e' B1 'f' B1 E461 B2")
        << c.what;
    EXPECT_EQ(run.liveBlocks, 0u) << c.what;
    EXPECT_TRUE(run.problems.empty()) << c.what;
  }
}

// A DefineFont2 read its code table wherever its CodeTableOffset pointed,
// up to the end of the stream. A 9-byte tag with wide offsets and 65535
// glyphs reads that offset past the end (0xFFFFFFFF), which puts its table
// one byte before the offset table, so a chain of such tags read the rest
// of the stream again for each tag: a 99 KB movie cost the host 842,000
// calls, four times the movie four times the calls squared. The table is
// now read only inside its tag.
TEST(Font2CodeTable, IsReadOnlyInsideItsTag) {
  auto chain = [](int tags) {
    std::vector<Bytes> all;
    for (int id = 1; id <= tags; ++id) {
      all.push_back(Tag(TagCode::DefineFont2,
                        {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                         0x0C, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
    }
    all.push_back(EditTextTag({.text = "t"}));
    return Movie(all, Tiny(false));
  };
  uint64_t calls[2] = {};
  int index = 0;
  for (int tags : {500, 2000}) {
    const Bytes movie = chain(tags);
    const HostRun run = RunDocument(Prepare(movie, Container::Plain));
    EXPECT_EQ(run.outcome.openResult, VW_OPEN_TEXT);
    // About seventeen calls a tag: the seeks to the offset, the table and
    // the body's end, each with its refill.
    EXPECT_LT(run.usage.fileCalls, 2 * movie.size()) << tags;
    calls[index++] = run.usage.fileCalls;
  }
  EXPECT_LT(calls[1], 5 * calls[0]) << "four times the tags";
}

TEST(Font2CodeTable, CodesOutsideTheTagAreNotKept) {
  // A font of two glyphs, 'A' and 'B', with wide offsets: its table lies at
  // body offset 23, its CodeTableOffset (16) at 15. Each case moves the
  // table by changing that offset. Before the font lie 220 bytes of 0x41,
  // after it 60 of 0x42: read from there, codes would be 0x4141 or 0x4242.
  struct Case {
    const char* what;
    int32_t shift;
    const char* expected;  // glyphs 0 and 1 (codes outside: nothing)
  };
  const Case cases[] = {
      {"inside the tag", 0, "'AB' "},
      {"running past the tag's end", 2, "'B' "},
      {"inside the next tag", 40, ""},
      {"inside the tag before, by a wrapping offset", -200, ""},
  };
  for (const Case& c : cases) {
    Bytes body = DefineFont2(
        {.fontId = 1, .name = "", .codes = {'A', 'B'}, .wideOffsets = true});
    constexpr size_t kOffsetAt = 7 + 2 * 4;
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = offset << 8 | body[kOffsetAt + i];
    ASSERT_EQ(offset, 16u);
    offset += static_cast<uint32_t>(c.shift);
    for (int i = 0; i < 4; ++i) {
      body[kOffsetAt + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    TextSpec text;
    text.records = {{.fontId = 1, .y = 0, .glyphs = {{0}, {1}}}};
    const Bytes movie =
        Movie({Tag(OtherTag::DefineShape, Bytes(220, 0x41)),
               Tag(TagCode::DefineFont2, body),
               Tag(OtherTag::DefineShape, Bytes(60, 0x42)), TextTag(text)},
              Tiny());
    const HostRun run = RunDocument(Prepare(movie, Container::Plain));
    EXPECT_EQ(run.text, std::string("Sec(0,0,0) Cs(0x14B00000) ") +
                            c.expected + "B1 B2")
        << c.what;
  }
}

// A DefineEditText whose length ran past the end of the stream read its
// strings for as long as that length said. An honest host ends them at
// the end of the input, but one that reports more bytes than it delivers
// (so that every refill past the end brings back stale bytes) fed them for
// up to 4 GB: the fuzzer's 2.8 KB stream made 2.8 million output calls.
// The strings now end with the stream too.
TEST(EditTextStrings, EndWithTheStream) {
  using kxhost::ReadQuirk;
  // 3000 bytes: the buffer (2048) is loaded twice, and what it held stays
  // behind the bytes each later load claims.
  Bytes movie = Movie({}, Tiny(false));
  const size_t around =
      movie.size() + 6 + DefineEditText({.terminateText = false}).size();
  const Bytes field = DefineEditText(
      {.text = std::string(3000 - around, 'a'), .terminateText = false});
  PutBytes(movie, TagHeader(static_cast<uint16_t>(TagCode::DefineEditText),
                            1u << 20, true));
  PutBytes(movie, field);
  ASSERT_EQ(movie.size(), 3000u);
  const Prepared prepared = Prepare(movie, Container::Plain);
  HostPlan honest;
  HostPlan lying;
  lying.file.readQuirk = ReadQuirk::ClaimExtra;
  const HostRun truth = RunDocument(prepared, honest);
  const HostRun run = RunDocument(prepared, lying);
  EXPECT_EQ(run.calls.size(), truth.calls.size());
  EXPECT_TRUE(run.text == truth.text) << "the same calls, stale bytes aside";
}

}  // namespace
}  // namespace kxhard

// The extensions option and DefineFont3 fonts: when the option is asked
// for, which values turn DefineFont3 on, and that a DefineFont3 then reads
// exactly as a DefineFont2 of the same bytes would, in the open's pre-scan
// and in the walk, cut short or read in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kx_swf/extensions.h"
#include "support/harness.h"
#include "td_core/td_core.h"

namespace {

using namespace kxhost::swf;
using kxtest::Api;
using kxtest::ExtensionValue;
using kxtest::ScopedOption;
using kxtest::TextOfLines;

constexpr uint16_t kDefineFont2 = static_cast<uint16_t>(TagCode::DefineFont2);
constexpr uint16_t kDefineFont3 = static_cast<uint16_t>(TagCode::DefineFont3);
// The same font bodies under this code are skipped, which gives the text to expect when
// DefineFont3 is off.
constexpr uint16_t kUnknownTag = 99;

// The body is built as a DefineFont2 whatever the code, so movies made with different codes differ
// only in their tag headers.
Bytes FontTag(uint16_t code, uint16_t fontId, std::u16string alphabet) {
  const SimpleFont font{std::move(alphabet)};
  return Tag(code, DefineFont2({.fontId = fontId, .codes = font.Codes()}));
}

// A font before the first text (registered by the open's pre-scan) and one
// between two texts (registered by the walk), both in tags of `code`.
Bytes TwoFontMovie(uint16_t code) {
  // The two alphabets give different letters for the same glyph number: glyph 1 is 'A' in the
  // first and 'y' in the second. Text resolved through the wrong font therefore reads differently.
  return Movie({FontTag(code, 1, kxtest::kAlphabet),
                TextOfLines({{u"Hello", 100}, {u"World", 400}}),
                FontTag(code, 2, u"zyxwvutsrqponmlkjihgfedcba"),
                TextOfLines({{u"Again", 100, 2}})});
}

std::string Read(const Bytes& movie) {
  kxtest::RunSettings settings;
  settings.markOpen = true;
  return kxtest::ReadMovie(movie, settings).text;
}

TEST(DefineFont3, ReadAsDefineFont2WhenItsBitIsSet) {
  const std::string asFont2 = Read(TwoFontMovie(kDefineFont2));
  const std::string skipped = Read(TwoFontMovie(kUnknownTag));
  // If both texts were equal, the cases below could not tell on from off.
  ASSERT_NE(asFont2, skipped);
  struct Case {
    const char* name;
    std::optional<Bytes> value;  // none: the option is not set
    bool on;
  };
  // Only bit 0 of the first byte decides. 0xFD ends in binary 01 and turns the fonts on, 0xFC ends
  // in 00 and does not, and {0, 1} sets only bit 8. A single byte is enough, and 16 bytes still
  // fit.
  const Case cases[] = {
      {"not set", std::nullopt, false},
      {"1", ExtensionValue(1), true},
      {"0", ExtensionValue(0), false},
      {"0xFFFFFFFD", ExtensionValue(0xFFFFFFFDu), true},
      {"0xFFFFFFFC", ExtensionValue(0xFFFFFFFCu), false},
      {"one byte 01", Bytes{1}, true},
      {"bit 0 of the second byte", Bytes{0, 1}, false},
      {"16 bytes", [] { Bytes v(16, 0xFF); v[0] = 0xFD; return v; }(), true},
      {"17 bytes: does not fit, not set", Bytes(17, 0xFF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that the option is withdrawn after each case and cannot leak
    // into the next one.
    std::optional<ScopedOption> option;
    if (c.value) option.emplace(KX_SWF_OPTION_EXTENSIONS, *c.value);
    EXPECT_EQ(Read(TwoFontMovie(kDefineFont3)), c.on ? asFont2 : skipped);
  }
}

TEST(DefineFont3, FirstRegistrationOfAnIdWinsAcrossFontKinds) {
  const Bytes text = TextOfLines({{u"ABC", 100}});
  const std::u16string upper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::u16string lower = u"abcdefghijklmnopqrstuvwxyz";
  // Glyphs 1, 2, 3 of the test alphabet: 'A', 'B', 'C' in it, 'B', 'C', 'D'
  // in the upper-case font, 'b', 'c', 'd' in the lower-case one.
  const Bytes font3First = Movie({FontTag(kDefineFont3, 1, upper),
                                  FontTag(kDefineFont2, 1, lower), text});
  // The same two fonts in the other order, to show that position in the movie decides and not the
  // kind of tag.
  const Bytes font2First = Movie({FontTag(kDefineFont2, 1, lower),
                                  FontTag(kDefineFont3, 1, upper), text});
  const std::string upperText = Read(Movie({FontTag(kDefineFont2, 1, upper),
                                            text}));
  const std::string lowerText = Read(Movie({FontTag(kDefineFont2, 1, lower),
                                            text}));
  ASSERT_NE(upperText, lowerText);
  EXPECT_EQ(Read(font3First), lowerText);  // off: the DefineFont3 is skipped
  EXPECT_EQ(Read(font2First), lowerText);
  // Stays in force to the end of the test. The reads above need it off, so it cannot move up.
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS,
                  ExtensionValue(KX_SWF_EXT_DEFINEFONT3));
  EXPECT_EQ(Read(font3First), upperText);
  EXPECT_EQ(Read(font2First), lowerText);
}

TEST(DefineFont3, CutAtEveryByteReadsAsTheSameDefineFont2Cut) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS,
                  ExtensionValue(KX_SWF_EXT_DEFINEFONT3));
  const Bytes font3 = TwoFontMovie(kDefineFont3);
  const Bytes font2 = TwoFontMovie(kDefineFont2);
  // Runs from an empty movie to the whole one, and so cuts inside headers, font tables and text
  // alike. The two movies have the same length, so each size cuts both at the same place.
  for (size_t size = 0; size <= font3.size(); ++size) {
    SCOPED_TRACE(size);
    ASSERT_EQ(Read(Bytes(font3.begin(), font3.begin() + size)),
              Read(Bytes(font2.begin(), font2.begin() + size)));
  }
}

TEST(DefineFont3, ReadInChunksAsInOneRead) {
  ScopedOption on(KX_SWF_OPTION_EXTENSIONS,
                  ExtensionValue(KX_SWF_EXT_DEFINEFONT3));
  for (const bool saveRestore : {false, true}) {
    const auto comparison =
        kxtest::CompareChunked(TwoFontMovie(kDefineFont3), saveRestore);
    EXPECT_EQ(comparison.chunked, comparison.unbroken);
    // Equal results alone would also hold if both were empty or the font had been skipped, so one
    // decoded word is required. The count of reads below shows that the text really came in
    // pieces.
    EXPECT_NE(comparison.unbroken.find("'Hello'"), std::string::npos);
    EXPECT_GT(comparison.chunkedReads, 3u);
  }
}

// Host calls of one thread, file calls and option lookups in one list.
struct CallLog {
  CallLog() {
    // The observer holds this object's address, so a CallLog must stay where it was built; a copy
    // would still write to the first one. The lambda captures nothing and reaches the log through
    // context.
    observer.context = this;
    observer.lookup = [](void* context, uint32_t id, uint32_t, int32_t,
                         uint32_t, const void*) {
      // The longest line is 9 characters, 8 hex digits and the zero, 18 bytes in all.
      char line[32];
      std::snprintf(line, sizeof line, "option 0x%X", id);
      static_cast<CallLog*>(context)->traced.lines.push_back(line);
    };
    previous = UTSetThreadOptionObserver(&observer);
  }
  // Puts back the observer found at construction, so the thread is not left with a pointer to a
  // destroyed object and logs can nest if destroyed in reverse order.
  ~CallLog() { UTSetThreadOptionObserver(previous); }
  size_t Count(const std::string& line) const {
    return static_cast<size_t>(
        std::count(traced.lines.begin(), traced.lines.end(), line));
  }

  // File calls and option lookups go to the same list, which is what lets a test check their
  // order.
  kxtest::TracedFamily traced;
  UTOptionObserver observer{};
  const UTOptionObserver* previous = nullptr;
};

// Has to match the observer's format exactly, with upper-case digits, because Count compares whole
// lines.
const std::string kLookup = "option 0x4B580001";

TEST(ExtensionsOption, AskedOnceAtTheStartOfEveryOpenGivenAReader) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    Bytes movie = TwoFontMovie(kDefineFont3);
    if (compressed) movie = CompressMovie(movie);
    CallLog log;
    HostFile* file = kxhost::MemoryFile::Open(log.traced.family, movie);
    kxhost::Transcript transcript;
    // Each round opens the same file with a new Document, so an answer remembered from the first
    // open would show as a missing lookup in the second.
    for (int open = 0; open < 2; ++open) {
      SCOPED_TRACE(open);
      kxhost::Document document(Api(), file, transcript);
      ASSERT_TRUE(document.Alloc());
      ASSERT_TRUE(document.LocalUp());
      // Drops the lines of the setup, so that the front of the list is the first thing the open
      // itself did.
      log.traced.lines.clear();
      EXPECT_EQ(document.Open(), VW_OPEN_TEXT);
      ASSERT_FALSE(log.traced.lines.empty());
      EXPECT_EQ(log.traced.lines.front(), kLookup);  // before any file call
      EXPECT_EQ(log.Count(kLookup), 1u);
      // From here the list covers everything after the open, up to and including the close.
      log.traced.lines.clear();
      document.Section();
      while (!document.Read()) {
      }
      const auto save = document.Save();
      document.Restore(save);
      document.Seek();
      EXPECT_EQ(document.Close(), 0);
      EXPECT_EQ(log.Count(kLookup), 0u);  // reads and closes never ask
    }
    file->close(file);
  }
}

TEST(ExtensionsOption, NotAskedWithoutAReader) {
  CallLog log;
  Proc* proc = VwAllocProc();
  StreamInfo info{};
  // The Proc is valid and only the reader is missing, so the open has to fail before it looks up
  // the option.
  EXPECT_EQ(VwStreamOpen(nullptr, 0, nullptr, &info, proc), VW_OPEN_FAILED);
  EXPECT_EQ(log.Count(kLookup), 0u);
  VwFreeProc(proc);
}

TEST(ExtensionsOption, HoldsForTheDocumentUntilItsNextOpen) {
  // The second font is registered by the walk, after the option is gone.
  const Bytes movie = TwoFontMovie(kDefineFont3);
  // The lambda limits the option to this one reference read; it is gone when the document below is
  // set up.
  const std::string on = [&] {
    ScopedOption option(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(1));
    return Read(movie);
  }();
  kxhost::StreamFamily family;
  // Declared before the document so that it is destroyed after it, and the file stays open as long
  // as the document uses it.
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(family, movie));
  kxhost::Transcript transcript;
  // Read marks the open too; without this the two texts could not be equal.
  transcript.MarkOpen(true);
  kxhost::Document document(Api(), file.get(), transcript);
  ASSERT_TRUE(document.Alloc());
  ASSERT_TRUE(document.LocalUp());
  {
    // Set for the open alone. If the walk asked again it would find the option gone, skip the
    // second font and change the text "Again".
    ScopedOption option(KX_SWF_OPTION_EXTENSIONS, ExtensionValue(1));
    ASSERT_EQ(document.Open(), VW_OPEN_TEXT);
  }
  document.Section();
  // The setting must also survive saving, restoring and seeking within the same document.
  const auto save = document.Save();
  document.Restore(save);
  document.Seek();
  while (!document.Read()) {
  }
  EXPECT_EQ(transcript.Text(), on);
}

}  // namespace

// Edit-text fields: the description stepped over, plain text and its
// breaks, the closing break, and fields cut short.
#include <gtest/gtest.h>

#include "input/input_buffer.h"
#include "support/harness.h"
#include "swf/edit_text.h"

namespace {

using namespace kxhost::swf;
using kxtest::ReadMovie;

constexpr const char* kPrelude = "Sec(0,0,0) Cs(0x14B00000) ";

TEST(EditText, PlainTextAndItsBreaks) {
  struct Case {
    const char* what;
    std::string text;
    const char* expected;  // what one read of the field delivers
  };
  const Case cases[] = {
      {"CR LF gives two breaks", "one\r\ntwo", "'one' B1 B1 'two' B1"},
      {"lone CR and LF", "a\rb\nc", "'a' B1 'b' B1 'c' B1"},
      {"bytes 0x80 and up are codes", "caf\xE9 \xFF", "'caf\\u00E9 \\u00FF' B1"},
      {"empty text: only the closing break", "", "B1"},
  };
  for (const Case& c : cases) {
    const auto run = ReadMovie(Movie({Tag(OtherTag::ShowFrame, {}),
                                      EditTextTag({.text = c.text})}));
    // The open delivers the field as well; compare the read's part.
    const std::string expected = std::string(c.expected) + " " + kPrelude +
                                 c.expected + " B2";
    EXPECT_EQ(run.text, expected) << c.what;
  }
}

// Reads a body directly and reports the result, where the reader stands
// and what was delivered.
struct Direct {
  int result;
  uint32_t readerAt;
  std::string text;
};

Direct ReadDirect(const Bytes& body, uint64_t bodyEnd = UINT64_MAX,
                  kxhost::Transcript::BreakPolicy breaks = nullptr) {
  kxhost::StreamFamily family;
  HostFile* file = kxhost::MemoryFile::Open(family, body);
  Proc* proc = VwAllocProc();
  InputBuffer* reader = nullptr;
  VwLocalUp(file, &reader, proc);
  kxhost::Transcript transcript;
  transcript.SetBreakPolicy(breaks);
  kxhost::InstallRoutines(kxtest::Api(), proc, &transcript);
  proc->streamEnd = static_cast<uint32_t>(body.size());
  Direct direct;
  direct.result = kx::DoEditText(*reader, *proc, bodyEnd);
  direct.readerAt = kx::BufTell(*reader);
  direct.text = transcript.Text() + (proc->stopFlag ? " stop" : "");
  HostFile* back = nullptr;
  VwLocalDown(reader, &back);
  VwFreeProc(proc);
  file->close(file);
  return direct;
}

TEST(EditText, ResultsAndWhereTheReaderStands) {
  const Bytes noText = DefineEditText({.hasText = false, .text = "x"});
  const auto none = ReadDirect(noText);
  EXPECT_EQ(none.result, 1);
  EXPECT_EQ(none.readerAt, 0u);
  EXPECT_EQ(none.text, "");

  Bytes withText = DefineEditText({.text = "ab"});
  const size_t textEnd = withText.size();
  withText.push_back(0x77);  // the next tag
  const auto some = ReadDirect(withText);
  EXPECT_EQ(some.result, 0);
  EXPECT_EQ(some.readerAt, textEnd) << "after the text's zero";
  EXPECT_EQ(some.text, "'ab' B1");
}

TEST(EditText, SecondFlagsByteIsNotReadWithoutText) {
  // HasText clear and nothing after the first flags byte: the end of input
  // is never met, so no byte past it is asked for.
  Bytes body = DefineEditText({.hasText = false});
  body.resize(2 + Rect(RectSpec{0, 4000, 0, 800}).size() + 1);
  const auto none = ReadDirect(body);
  EXPECT_EQ(none.result, 1);
  EXPECT_EQ(none.readerAt, 0u);
}

TEST(EditText, EveryOptionalFieldIsSteppedOverInOrder) {
  const EditTextSpec field{.font = std::pair<uint16_t, uint16_t>{3, 240},
                           .color = 0xFF00FF00,
                           .maxLength = 40,
                           .layout = EditLayout{1, 2, 3, 4, -5},
                           .otherFlags1 = 0x78,
                           .otherFlags2 = 0x80 | 0x19,
                           .variableName = "_root.name",
                           .text = "all fields"};
  const auto direct = ReadDirect(DefineEditText(field));
  EXPECT_EQ(direct.result, 0);
  EXPECT_EQ(direct.text, "'all fields' B1");
}

TEST(EditText, InputEndingInsideTheFieldGoesBackToTheBodyStart) {
  struct Case {
    const char* what;
    EditTextSpec field;
    const char* expected;
  };
  const Case cases[] = {
      {"inside the VariableName",
       {.terminateVariableName = false}, ""},
      {"inside the text",
       {.text = "partial", .terminateText = false}, "'partial'"},
  };
  for (const Case& c : cases) {
    const auto direct = ReadDirect(DefineEditText(c.field));
    EXPECT_EQ(direct.result, 1) << c.what;
    EXPECT_EQ(direct.readerAt, 0u) << c.what;
    EXPECT_EQ(direct.text, c.expected) << c.what;  // no closing break
  }
}

TEST(EditText, TextWithoutItsZeroEndsWithItsTag) {
  // The text runs to the end of the tag; the following tag's bytes (here
  // another field) are not delivered as characters.
  const Bytes unterminated =
      EditTextTag({.text = "cut", .terminateText = false});
  const auto run = ReadMovie(
      Movie({Tag(OtherTag::ShowFrame, {}), unterminated,
             EditTextTag({.text = "next"})}));
  // The open meets the cut field first: what it sent stays sent, and the
  // scan goes on to the next field, where reading begins.
  EXPECT_EQ(run.text,
            "'cutnext' B1 " + std::string(kPrelude) + "'next' B1 B2");
}

TEST(EditText, OnlyTheClosingBreakCanStop) {
  const auto direct = ReadDirect(DefineEditText({.text = "a\rb"}), UINT64_MAX,
                                 kxhost::Transcript::StopAtEveryBreak());
  EXPECT_EQ(direct.result, 0);
  EXPECT_EQ(direct.text, "'a' B1! 'b' B1! stop");
}

TEST(EditText, SecondFlagsBit7IsNotConsulted) {
  const auto a = ReadDirect(DefineEditText({.otherFlags2 = 0x80, .text = "t"}));
  const auto b = ReadDirect(DefineEditText({.text = "t"}));
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.readerAt, b.readerAt);
}

}  // namespace

// text_test.cpp: how swftext turns routine calls into paragraphs, links and
// UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch.h"
#include "kxhost/utf8.h"
#include "support/case_name.h"
#include "text/movie_text.h"
#include "text/render.h"
#include "text/unicode.h"

namespace swftext {
namespace {

// Codes as the filter delivers them and the UTF-8 they must become. With decodeByteRuns set,
// neighbouring codes that together spell a UTF-8 sequence are joined into one character. The count
// is of resulting characters, not units or bytes: an "a", a surrogate pair and a "z" are four
// units but 3 characters.
struct UnitsCase {
  const char* what;
  std::u16string units;
  bool decodeByteRuns;
  std::string utf8;
  uint64_t characters;
};

class UnitsToUtf8 : public testing::TestWithParam<UnitsCase> {};

// AppendUnits both appends the text and returns the count, so the two are checked apart: right
// bytes with a wrong count would still fail.
TEST_P(UnitsToUtf8, GivesTheCharactersTheAuthorMeant) {
  const UnitsCase& c = GetParam();
  std::string out;
  const uint64_t characters = AppendUnits(out, c.units, c.decodeByteRuns);
  EXPECT_EQ(out, c.utf8) << c.what;
  EXPECT_EQ(characters, c.characters) << c.what;
}

// The codes C3 A9 show what the flag does: joined they are one é and "caf" plus them counts 4;
// left alone each is encoded by itself and the count is 5. A run that is not well-formed UTF-8
// falls back to one character per code, so no input is lost. U+01A9 after C3 guards the range
// check: narrowed to a byte it would be A9 and wrongly complete an é. Of two high surrogates in a
// row, the first is replaced and the second still pairs with the low one.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitsToUtf8,
    testing::Values(
        UnitsCase{"ascii", u"Hi!", true, "Hi!", 3},
        UnitsCase{"BMP codes from a font", u"\u00E9\u4E2D", false,
                  "\xC3\xA9\xE4\xB8\xAD", 2},
        UnitsCase{"a surrogate pair is one character", u"a\xD83D\xDE00z", false,
                  "a\xF0\x9F\x98\x80z", 3},
        UnitsCase{"a lone high surrogate", u"a\xD83Dz", false, "a\xEF\xBF\xBDz",
                  3},
        UnitsCase{"a lone low surrogate", u"\xDE00", false, "\xEF\xBF\xBD", 1},
        UnitsCase{"a high surrogate at the end", u"x\xD800", false,
                  "x\xEF\xBF\xBD", 2},
        UnitsCase{"two high surrogates", u"\xD800\xD800\xDC00", false,
                  "\xEF\xBF\xBD\xF0\x90\x80\x80", 2},
        // Byte codes that hold UTF-8 (plain edit text of SWF 6+).
        UnitsCase{"two-byte sequence", u"caf\u00C3\u00A9", true, "caf\xC3\xA9",
                  4},
        UnitsCase{"the same codes left alone", u"caf\u00C3\u00A9", false,
                  "caf\xC3\x83\xC2\xA9", 5},
        UnitsCase{"three-byte sequence", u"\u00E2\u0080\u0094", true,
                  "\xE2\x80\x94", 1},
        UnitsCase{"four-byte sequence", u"\u00F0\u009F\u0098\u0080", true,
                  "\xF0\x9F\x98\x80", 1},
        UnitsCase{"Latin-1 text that is no UTF-8", u"Yucat\u00E1n", true,
                  "Yucat\xC3\xA1n", 7},
        UnitsCase{"overlong C0 80", u"\u00C0\u0080", true, "\xC3\x80\xC2\x80",
                  2},
        UnitsCase{"overlong E0 80 80", u"\u00E0\u0080\u0080", true,
                  "\xC3\xA0\xC2\x80\xC2\x80", 3},
        UnitsCase{"an encoded surrogate ED A0 80", u"\u00ED\u00A0\u0080", true,
                  "\xC3\xAD\xC2\xA0\xC2\x80", 3},
        UnitsCase{"past U+10FFFF: F4 90 80 80", u"\u00F4\u0090\u0080\u0080",
                  true, "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", 4},
        UnitsCase{"a sequence cut by the end", u"ab\u00C3", true, "ab\xC3\x83",
                  3},
        UnitsCase{"a continuation that is no byte code", u"\u00C3\u01A9", true,
                  "\xC3\x83\xC6\xA9", 2},
        UnitsCase{"a lead followed by ASCII", u"\u00C3A", true,
                  "\xC3\x83"
                  "A",
                  2},
        UnitsCase{"F5 never leads", u"\u00F5\u0080\u0080\u0080", true,
                  "\xC3\xB5\xC2\x80\xC2\x80\xC2\x80", 4}),
    kxtest::NameFromWhat());

// A surrogate and a value past the Unicode range each turn into U+FFFD, while 0x10FFFF, the last
// code point, must pass unchanged as F4 8F BF BF.
TEST(AppendCodePoint, ReplacesWhatUtf8CannotHold) {
  std::string out;
  kxhost::AppendCodePoint(out, 0xD800);
  kxhost::AppendCodePoint(out, 0x110000);
  kxhost::AppendCodePoint(out, 0x10FFFF);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
}

// --- the collector -----------------------------------------------------------

using kxhost::Phase;

// Feeds the text one UTF-16 unit at a time, as the collector receives it, and ignores what OnChar
// returns.
void Chars(TextCollector& sink, std::u16string_view text) {
  for (char16_t unit : text) sink.OnChar(unit);
}

// The open delivers a field that the first read delivers again: the reads
// are the text, and the open's delivery (kept apart, with its unfinished
// paragraph and link) is what is left when no read follows.
TEST(TextCollector, KeepsTheOpenApartFromTheReadsButSharesTheErrors) {
  // With 1, each paragraph break of the reads asks for a stop, so the 0 answered during the open
  // comes from the phase and not from the count.
  TextCollector sink(1);
  sink.phase = Phase::Open;
  Chars(sink, u"Hello");
  EXPECT_EQ(sink.OnBreak(VW_BREAK_PARAGRAPH), 0);  // no stop in the open
  sink.OnError(9);
  sink.OnLinkRegister(u"http://x", VW_CHARSET, 8);
  // This link is never ended, and its paragraph never gets a break, so the collector has to close
  // both itself when the open's delivery is asked for.
  sink.OnTagBegin(VW_LINK_TAG_TYPE, 0, nullptr);
  Chars(sink, u"cut");
  // The switch comes in the middle of a paragraph: neither "cut" nor its open link may leak into
  // what the reads deliver.
  sink.phase = Phase::Read;
  Chars(sink, u"Hello");
  sink.OnError(9);
  sink.OnError(31);
  EXPECT_EQ(sink.OnBreak(VW_BREAK_PARAGRAPH), 1);
  sink.OnBreak(VW_BREAK_END_OF_TEXT);

  const std::vector<RawParagraph> read = sink.Delivered(Phase::Read);
  ASSERT_EQ(read.size(), 2u);  // the end of text ends one too
  EXPECT_EQ(read[0].units, u"Hello");
  EXPECT_TRUE(read[0].links.empty());
  EXPECT_EQ(read[1].units, u"");

  const std::vector<RawParagraph> open = sink.Delivered(Phase::Open);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].units, u"Hello");
  EXPECT_EQ(open[1].units, u"cut");
  ASSERT_EQ(open[1].links.size(), 1u);
  EXPECT_EQ(open[1].links[0].target, u"http://x");
  // The link is closed at the end of its paragraph, and "cut" is 3 units long.
  EXPECT_EQ(open[1].links[0].end, 3u);
  // Error 9 came in both phases but is listed once, since the errors are shared and repeats are
  // dropped.
  EXPECT_EQ(sink.errors(), (std::vector<uint32_t>{9, 31}));
}

// A registered target belongs to the link tag that begins next, and the number given to the tag is
// what its end must match. That number, not the one OnLinkRegister returns, becomes the link's id:
// 4 here, although the registration gave 1.
TEST(TextCollector, LinksRunFromTheirBeginToTheirEndOrTheParagraphsEnd) {
  TextCollector sink;
  Chars(sink, u"Read ");
  EXPECT_EQ(sink.OnLinkRegister(u"http://a", VW_CHARSET, 8), 1u);
  sink.OnTagBegin(VW_LINK_TAG_TYPE, 4, nullptr);
  Chars(sink, u"this");
  sink.OnTagEnd(VW_LINK_TAG_TYPE, 7);  // another run's end: ignored
  Chars(sink, u" now");
  sink.OnTagEnd(VW_LINK_TAG_TYPE, 4);
  Chars(sink, u".");
  EXPECT_EQ(sink.OnLinkRegister(u"http://b", VW_CHARSET, 8), 2u);
  sink.OnTagBegin(VW_LINK_TAG_TYPE, 5, nullptr);
  Chars(sink, u" More");
  // The break closes run 5 after " More", so the end that arrives during "after" finds no open run
  // and changes nothing.
  sink.OnBreak(VW_BREAK_PARAGRAPH);  // the field ended inside the anchor
  Chars(sink, u"after");
  sink.OnTagEnd(VW_LINK_TAG_TYPE, 5);  // too late: the run was closed
  sink.OnBreak(VW_BREAK_END_OF_TEXT);

  const MovieText text = RenderText(sink.Delivered(Phase::Read), {});
  ASSERT_EQ(text.links.size(), 2u);
  EXPECT_EQ(text.links[0].id, 4u);
  EXPECT_EQ(text.links[0].target, "http://a");
  EXPECT_EQ(text.links[0].text, "this now");
  EXPECT_EQ(text.links[1].text, " More");
  EXPECT_EQ(text.paragraphs,
            (std::vector<std::string>{"Read this now. More", "after"}));
  // The annotated form puts each target in angle brackets right behind the link's last character,
  // before the full stop in the first case and at the paragraph's end in the second.
  EXPECT_EQ(text.annotated,
            (std::vector<std::string>{
                "Read this now <http://a>. More <http://b>", "after"}));
}

// The break during the open answers 0 and is not counted. Of the seven in the reads the third and
// sixth answer 1, and the end of text answers 0, which makes two stops.
TEST(TextCollector, AsksForAStopAtEveryNthParagraphBreakOfTheReads) {
  TextCollector sink(3);
  std::vector<int32_t> answers;
  sink.phase = Phase::Open;
  answers.push_back(sink.OnBreak(VW_BREAK_PARAGRAPH));
  sink.phase = Phase::Read;
  for (int i = 0; i < 7; ++i)
    answers.push_back(sink.OnBreak(VW_BREAK_PARAGRAPH));
  answers.push_back(sink.OnBreak(VW_BREAK_END_OF_TEXT));
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 0, 0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(sink.stops(), 2u);
}

TEST(RenderText, DropsEmptyParagraphsUnlessAskedAndCountsCharacters) {
  // raw[1] stays wholly empty and is dropped by default, while raw[3] has no text either but is
  // kept for its link.
  std::vector<RawParagraph> raw(4);
  raw[0].units = u"Dear visitor,";
  raw[2].units = u"Caf\u00C3\u00A9 \xD83D\xDE00";
  raw[3].links.push_back({1, u"http://x", 0, 0});  // a link with no text
  TextOptions options;
  options.decodeByteRuns = true;
  MovieText text = RenderText(raw, options);
  EXPECT_EQ(text.paragraphs,
            (std::vector<std::string>{"Dear visitor,",
                                      "Caf\xC3\xA9 \xF0\x9F\x98\x80", ""}));
  EXPECT_EQ(text.annotated.back(), " <http://x>");
  // The second paragraph counts 6: three letters, the é joined from two codes, a space, and the
  // surrogate pair as one character.
  EXPECT_EQ(text.characters, 13u + 6u);

  options.keepEmpty = true;
  text = RenderText(raw, options);
  EXPECT_EQ(text.paragraphs.size(), 4u);
  EXPECT_EQ(text.paragraphs[1], "");
}

TEST(RenderText, DecodesTargetsUnlessTheCodesAreToStayRaw) {
  std::vector<RawParagraph> raw(1);
  raw[0].units = u"Menu";
  // The target holds é as the two byte codes C3 and A9. By default they are joined even though the
  // options leave the text's codes alone; with decodeTargets off, each becomes a character of its
  // own.
  raw[0].links.push_back({0, u"http://x/caf\u00C3\u00A9", 0, 4});
  TextOptions options;  // SWF 5: the text's bytes stay as they are
  EXPECT_EQ(RenderText(raw, options).links[0].target, "http://x/caf\xC3\xA9");
  options.decodeTargets = false;
  EXPECT_EQ(RenderText(raw, options).links[0].target,
            "http://x/caf\xC3\x83\xC2\xA9");
}

// Besides the ASCII breaks, U+2028, U+2029 and U+0085 become a single space each, not one per
// byte.
TEST(OneLine, TurnsLineBreaksInsideAParagraphIntoSpaces) {
  EXPECT_EQ(OneLine("a\nb\rc\vd\fe"), "a b c d e");
  EXPECT_EQ(OneLine("a\xE2\x80\xA8"
                    "b\xE2\x80\xA9"
                    "c\xC2\x85"
                    "d"),
            "a b c d");
  EXPECT_EQ(OneLine("\xE2\x80\x94 \xC2\xA9"), "\xE2\x80\x94 \xC2\xA9");
}

// A code 0 (a font's ligature), an escape sequence or a C1 control would
// make the text binary to grep or steer a terminal; tab stays.
TEST(OneLine, ReplacesControlCharactersButTab) {
  const std::string fffd = "\xEF\xBF\xBD";
  // The explicit length is needed because a string built from the bare literal would end at the
  // NUL, and the test would not reach it.
  EXPECT_EQ(OneLine(std::string("fi\0x", 4)), "fi" + fffd + "x");
  // Just the control bytes are replaced; the printable remainder of each escape sequence stays as
  // harmless text.
  EXPECT_EQ(OneLine("\x1B]0;title\x07\x1B[2J"),
            fffd + "]0;title" + fffd + fffd + "[2J");
  EXPECT_EQ(OneLine("a\tb\x7F"), "a\tb\x7F");
  // U+0080 and U+009B (CSI) are C1; U+00A0 is not.
  EXPECT_EQ(OneLine("\xC2\x80\xC2\x9B\xC2\xA0"), fffd + fffd + "\xC2\xA0");
}

// Unlike OneLine, this keeps the original bytes recognisable: line feed, carriage return and tab
// get their short names, other controls, DEL among them, two uppercase hex digits.
TEST(PathLine, EscapesWhatWouldBreakTheLine) {
  EXPECT_EQ(PathLine("a/b c.swf"), "a/b c.swf");
  EXPECT_EQ(PathLine("new\nline\r\t\x1B\x7F.swf"),
            "new\\nline\\r\\t\\x1B\\x7F.swf");
  EXPECT_EQ(PathLine("caf\xC3\xA9.swf"), "caf\xC3\xA9.swf");
  // Bytes of no UTF-8 character, and C1 controls (a terminal takes U+009B
  // for CSI), are escaped byte by byte: the line stays text.
  EXPECT_EQ(PathLine("caf\xE9.swf"), "caf\\xE9.swf");
  // C3 lacks a continuation byte, so it alone is escaped and the bracket stays. ED A0 80 would
  // encode a surrogate and is escaped whole, while the valid four-byte character after it passes
  // through.
  EXPECT_EQ(PathLine("\xC3(\xED\xA0\x80\xF0\x9F\x98\x80"),
            "\\xC3(\\xED\\xA0\\x80\xF0\x9F\x98\x80");
  EXPECT_EQ(PathLine("a\xC2\x9B" "2J\xC2\xA0" "b"),
            "a\\xC2\\x9B" "2J\xC2\xA0" "b");
}

TEST(IsUtf8, AcceptsOnlyWellFormedSequences) {
  EXPECT_TRUE(kxhost::IsUtf8("plain"));
  EXPECT_TRUE(kxhost::IsUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  // In order: a lead byte alone, another one cut off, an overlong NUL, an encoded surrogate, a
  // value past U+10FFFF, and a three-byte sequence missing its last byte.
  for (const char* bad : {"\xE9", "\xC3", "\xC0\x80", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(kxhost::IsUtf8(bad)) << bad;
  }
}

// Threads: at most the inputs named, at most four a core, never none.
TEST(CapJobs, BoundsTheReadingThreads) {
  // The bounds combine by taking the smallest: 8 cores allow 32 threads, and a 3 in the second
  // place lowers that to 3. A 0 in the first place gives one thread per core, and a 0 in the
  // second sets no bound.
  EXPECT_EQ(CapJobs(100000, 0, 8), 32u);
  EXPECT_EQ(CapJobs(100000, 3, 8), 3u);
  EXPECT_EQ(CapJobs(0, 0, 6), 6u);
  EXPECT_EQ(CapJobs(0, 2, 6), 2u);
  EXPECT_EQ(CapJobs(5, 0, 0), 4u);  // cores unknown: one
  EXPECT_EQ(CapJobs(1, 1, 1), 1u);
}

}  // namespace
}  // namespace swftext

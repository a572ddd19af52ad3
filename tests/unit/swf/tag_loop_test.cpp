// The tag walk: end of text, errors after every tag, stops and resuming,
// and the SaveRecord round trip.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using namespace kxhost::swf;
using kxtest::Api;
using kxtest::CompareChunked;
using kxtest::FontTag;
using kxtest::Line;
using kxtest::ReadMovie;
using kxtest::TextOfLines;

Bytes Shape() { return Tag(OtherTag::DefineShape, Bytes(7, 0x11)); }

// A document read step by step with a transcript.
struct Walk {
  explicit Walk(const Bytes& movie) {
    file = kxhost::MemoryFile::Open(family, movie);
    document = std::make_unique<kxhost::Document>(Api(), file, transcript);
    document->Alloc();
    document->LocalUp();
    open = document->Open();
    transcript.Clear();
    transcript.ResetBreaks();
  }
  ~Walk() {
    document.reset();
    file->close(file);
  }
  // Reads once and answers what it delivered.
  std::string Read() {
    transcript.Clear();
    ended = document->Read();
    return transcript.Text();
  }
  Proc& proc() { return *document->proc(); }

  kxhost::StreamFamily family;
  HostFile* file = nullptr;
  kxhost::Transcript transcript;
  std::unique_ptr<kxhost::Document> document;
  int32_t open = -1;
  bool ended = false;
};

TEST(TagLoop, EndTagGivesExactlyOneEndOfTextBreak) {
  Walk walk(Movie({EditTextTag({.text = "a"})}));
  EXPECT_EQ(walk.Read(), "'a' B1 B2");
  EXPECT_TRUE(walk.ended);
}

TEST(TagLoop, StreamWithoutEndTagReportsTheHeaderAtTheEnd) {
  const auto run = ReadMovie(Movie({EditTextTag({.text = "a"})},
                                   {.endTag = false}));
  // The open delivers the field that ends its pre-scan and meets the
  // header at the end of input; the read delivers the field again, then
  // reports the open's error after it and meets that header itself.
  EXPECT_EQ(run.text,
            "'a' B1 E9 Sec(0,0,0) Cs(0x14B00000) 'a' B1 E31 E9 E31 B2");
}

TEST(TagLoop, ErrorIsReportedAfterEveryLaterTag) {
  // A DefineFontInfo whose name is longer than the tag: 461 from there on.
  Bytes badInfo = {0x07, 0x00, 0xF0};
  const auto run = ReadMovie(Movie({EditTextTag({.text = "a"}),
                                    Tag(TagCode::DefineFontInfo, badInfo),
                                    Shape(), Shape(),
                                    EditTextTag({.text = "b"})}));
  EXPECT_EQ(run.text,
            "'a' B1 Sec(0,0,0) Cs(0x14B00000) 'a' B1 E461 E461 E461 'b' B1 "
            "E461 B2");
}

TEST(TagLoop, LongLengthWithItsTopBitSet) {
  Bytes movie = Movie({EditTextTag({.text = "a"})}, {.endTag = false});
  PutBytes(movie, TagHeader(static_cast<uint16_t>(OtherTag::DefineShape),
                            0x80000004, true));
  PutBytes(movie, Bytes(8, 0));
  const auto run = ReadMovie(movie);
  EXPECT_EQ(run.text,
            "'a' B1 E9 Sec(0,0,0) Cs(0x14B00000) 'a' B1 E31 E9 E31 B2");
}

TEST(TagLoop, ZeroLengthTagCostsOneSeekInsideTheBuffer) {
  kxtest::TracedFamily traced;
  const Bytes movie = Movie({EditTextTag({.text = "a"}),
                             Tag(OtherTag::ShowFrame, {}),
                             Tag(OtherTag::ShowFrame, {})});
  HostFile* file = kxhost::MemoryFile::Open(traced.family, movie);
  kxhost::Transcript transcript;
  kxhost::ReadDocument(Api(), file, transcript);
  file->close(file);
  // The open reads the small movie twice (measuring its length empties the
  // buffer); the walk passes the tags over inside the buffer.
  EXPECT_EQ(transcript.Text(), "'a' B1 Sec(0,0,0) Cs(0x14B00000) 'a' B1 B2");
  EXPECT_EQ(traced.family.Calls(kxhost::FileOp::Read), 2u);
}

TEST(TagLoop, StopAtTheClosingBreakOfAPlainField) {
  const Bytes field = EditTextTag({.text = "one"});
  Walk walk(Movie({field, EditTextTag({.text = "two"})}));
  walk.transcript.SetBreakPolicy(kxhost::Transcript::StopAtBreak(0));
  EXPECT_EQ(walk.Read(), "'one' B1!");
  EXPECT_FALSE(walk.ended);
  EXPECT_EQ(walk.proc().save.resumePos, 21u + field.size());
  EXPECT_EQ(walk.Read(), "'two' B1 B2");
}

Bytes ThreeLines() {
  return Movie({FontTag(),
                TextOfLines({{u"one", 10}, {u"two", 20}, {u"three", 30}}),
                EditTextTag({.text = "after"})});
}

TEST(TagLoop, StopInsideARecordListResumesAtTheNextRecord) {
  Walk walk(ThreeLines());
  walk.transcript.SetBreakPolicy(kxhost::Transcript::StopAtEveryBreak());
  EXPECT_EQ(walk.Read(), "'one' B1! 'two'");  // the record finishes first
  EXPECT_EQ(walk.proc().save.textPending, 1);
  EXPECT_EQ(walk.proc().save.glyphBits, 8);
  EXPECT_EQ(walk.proc().save.advanceBits, 12);
  EXPECT_EQ(walk.proc().save.textVersion, 1u);
  EXPECT_EQ(walk.Read(), "B1! 'three'");  // a second stop in the same list
  EXPECT_EQ(walk.proc().save.textPending, 1);
  EXPECT_EQ(walk.Read(), "B1!");  // the closing break stops too
  EXPECT_EQ(walk.proc().save.textPending, 0);
  EXPECT_EQ(walk.Read(), "'after' B1!");
  EXPECT_EQ(walk.Read(), "B2");
}

TEST(TagLoop, RestoredSaveRecordDeliversTheSameTextAgain) {
  Walk walk(ThreeLines());
  walk.transcript.SetBreakPolicy(kxhost::Transcript::StopAtBreak(0));
  EXPECT_EQ(walk.Read(), "'one' B1! 'two'");
  const kxhost::SaveBytes save = walk.document->Save();
  walk.transcript.SetBreakPolicy(nullptr);
  const std::string rest = walk.Read();
  EXPECT_EQ(rest, "B1 'three' B1 'after' B1 B2");
  walk.document->Restore(save);
  walk.document->Seek();
  EXPECT_EQ(walk.Read(), rest);
}

TEST(TagLoop, ChunkedReadingEqualsOneRead) {
  const Bytes movies[] = {
      ThreeLines(),
      Movie({FontTag(), TextOfLines({{u"a", 1}, {u"b", 2}}, 2),
             EditTextTag({.text = "x\r\ny"}), Shape(),
             EditTextTag({.html = true, .text = "<p align=\"l\">p1<a href=\"u\">link</a>"}),
             TextOfLines({{u"c", 5}, {u"d", 5}, {u"e", 9}})}),
  };
  for (const Bytes& movie : movies) {
    for (bool saveRestore : {false, true}) {
      const auto compared = CompareChunked(movie, saveRestore);
      EXPECT_EQ(compared.chunked, compared.unbroken);
      EXPECT_GT(compared.chunkedReads, 3u);
    }
  }
}

// SWF 4 authoring tools pad DefineText with zeros after the end flag. A
// stop at its closing break must resume at the next tag, not in the
// padding (which would read as the End tag and lose the rest).
TEST(TagLoop, StopAfterAPaddedTextResumesAtTheNextTag) {
  TextSpec padded;
  padded.records = {{.fontId = 1, .y = 10,
                     .glyphs = kxtest::TestFont().Glyphs(u"first")}};
  padded.trailing = Bytes(6, 0);
  const Bytes movie =
      Movie({FontTag(), TextTag(padded), TextOfLines({{u"second", 10}}),
             EditTextTag({.text = "third"})});
  const auto compared = CompareChunked(movie, true);
  EXPECT_EQ(compared.unbroken,
            "Sec(0,0,0) Cs(0x14B00000) 'first' B1 'second' B1 'third' B1 B2");
  EXPECT_EQ(compared.chunked, compared.unbroken);
}

// A stop between two records left the next read to resume the list
// without the tag's length: its records ran on to the end flag, and the
// walk went on at the byte after it, so padding after the flag read as the
// End tag (or as whatever tag it spelt) and the rest of the text was lost.
// The filter now keeps the list's limit and next tag beside the stop.
TextSpec LinesSpec(const std::vector<Line>& lines, const Bytes& trailing,
                   int version = 1) {
  TextSpec text;
  text.version = version;
  const auto font = kxtest::TestFont();
  for (const Line& line : lines) {
    text.records.push_back(
        {.fontId = line.font, .y = line.y, .glyphs = font.Glyphs(line.text)});
  }
  text.trailing = trailing;
  return text;
}

Bytes PaddedLines(const std::vector<Line>& lines, const Bytes& trailing,
                  int version = 1) {
  return TextTag(LinesSpec(lines, trailing, version));
}

const std::vector<Line> kTwoLines = {{u"ab", 10}, {u"cd", 20, std::nullopt}};
const std::vector<Line> kThreeLines = {
    {u"ab", 10}, {u"cd", 20, std::nullopt}, {u"ef", 30, std::nullopt}};

// The font, then a DefineText of two lines whose header says length.
Bytes FontAndText(const Bytes& body, uint32_t length) {
  Bytes movie = Movie({FontTag()}, {.endTag = false});
  PutBytes(movie,
           TagHeader(static_cast<uint16_t>(TagCode::DefineText), length, true));
  PutBytes(movie, body);
  return movie;
}

TEST(TagLoop, StopsInsideAPaddedListLoseNothing) {
  const Bytes after = EditTextTag({.text = "after"});
  const Bytes ghost = EditTextTag({.text = "ghost"});
  TextSpec noFlag = LinesSpec(kTwoLines, {});
  noFlag.endFlag = false;
  // A length past the end of the stream: no tag follows, and the bytes
  // after the end flag spell a field.
  const Bytes pastTheEnd = DefineText(LinesSpec(kTwoLines, ghost));
  // A length with its top bit set: reported, and the walk ends after it.
  const Bytes topBit = DefineText(LinesSpec(kTwoLines, Bytes(4, 0)));
  Bytes topBitMovie =
      FontAndText(topBit, 0x80000000u | static_cast<uint32_t>(topBit.size()));
  PutBytes(topBitMovie, after);
  const struct {
    const char* what;
    Bytes movie;
  } cases[] = {
      {"zeros after the end flag",
       Movie({FontTag(), PaddedLines(kTwoLines, Bytes(4, 0)), after})},
      {"zeros after the end flag of a DefineText2",
       Movie({FontTag(), PaddedLines(kTwoLines, Bytes(4, 0), 2), after})},
      {"two stops in the list",
       Movie({FontTag(), PaddedLines(kThreeLines, Bytes(4, 0)), after})},
      {"padding that spells a field",
       Movie({FontTag(), PaddedLines(kTwoLines, ghost), after})},
      {"no end flag: the records end with the tag",
       Movie({FontTag(), TextTag(noFlag), TextOfLines({{u"ef", 30}}), after})},
      {"a font error before the text, reported after it",
       Movie({EditTextTag({.text = "first"}),
              Tag(TagCode::DefineFontInfo, {0x07, 0x00, 0xF0}), FontTag(),
              PaddedLines(kTwoLines, Bytes(4, 0)), after})},
      {"a tag running past the end of the stream",
       FontAndText(pastTheEnd, static_cast<uint32_t>(pastTheEnd.size() + 100))},
      {"a length with its top bit set", topBitMovie},
  };
  for (const auto& c : cases) {
    for (bool saveRestore : {false, true}) {
      const auto compared = CompareChunked(c.movie, saveRestore);
      EXPECT_EQ(compared.chunked, compared.unbroken) << c.what;
      EXPECT_GE(compared.chunkedReads, 2u) << c.what;  // a stop in the list
      EXPECT_EQ(compared.unbroken.find("ghost"), std::string::npos) << c.what;
    }
  }
}

TEST(TagLoop, AResumedListEndsAtItsTagsEnd) {
  const Bytes font = FontTag();
  const Bytes text = PaddedLines(kThreeLines, Bytes(4, 0));
  Walk walk(Movie({font, text, EditTextTag({.text = "after"})}));
  const uint32_t tagEnd = static_cast<uint32_t>(21 + font.size() + text.size());
  walk.transcript.SetBreakPolicy(kxhost::Transcript::StopAtEveryBreak());
  EXPECT_EQ(walk.Read(), "'ab' B1! 'cd'");
  const uint32_t firstStop = walk.proc().save.resumePos;
  EXPECT_EQ(walk.proc().stopPos, firstStop);
  EXPECT_EQ(walk.proc().stopListLimit, tagEnd);
  EXPECT_EQ(walk.Read(), "B1! 'ef'");  // a second stop in the same list
  EXPECT_GT(walk.proc().save.resumePos, firstStop);
  EXPECT_EQ(walk.proc().stopPos, walk.proc().save.resumePos);
  EXPECT_EQ(walk.Read(), "B1!");  // the closing break: the list is done
  EXPECT_EQ(walk.proc().save.textPending, 0);
  EXPECT_EQ(walk.proc().save.resumePos, tagEnd);
  EXPECT_EQ(walk.proc().stopPos, 0u);
  EXPECT_EQ(walk.Read(), "'after' B1!");
  EXPECT_EQ(walk.Read(), "B2");
}

// What is kept belongs to the latest stop. A SaveRecord of an older one,
// or one restored into a document opened afresh, resumes its list without
// the tag's length, as a read from a SaveRecord alone must: here the
// padding reads as the End tag.
TEST(TagLoop, AListResumedFromAnyOtherStopRunsToItsEndFlag) {
  const Bytes movie = Movie({FontTag(), PaddedLines(kThreeLines, Bytes(4, 0)),
                             EditTextTag({.text = "after"})});
  Walk walk(movie);
  walk.transcript.SetBreakPolicy(kxhost::Transcript::StopAtEveryBreak());
  EXPECT_EQ(walk.Read(), "'ab' B1! 'cd'");
  const kxhost::SaveBytes first = walk.document->Save();
  EXPECT_EQ(walk.Read(), "B1! 'ef'");
  walk.transcript.SetBreakPolicy(nullptr);
  walk.document->Restore(first);
  walk.document->Seek();
  EXPECT_EQ(walk.Read(), "B1 'ef' B1 B2");

  Walk fresh(movie);
  fresh.document->Restore(first);
  fresh.document->Seek();
  EXPECT_EQ(fresh.Read(), "B1 'ef' B1 B2");
}

}  // namespace

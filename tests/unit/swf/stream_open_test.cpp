// Opening movies: the header, the pre-scan and its results, compressed
// movies and their streams, and closing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "input/input_buffer.h"
#include "support/harness.h"
#include "swf/font_table.h"

namespace {

using namespace kxhost::swf;
using kxtest::Api;
using kxtest::TextOfLines;

// One document, step by step, over a MemoryFile of the family.
struct Opened {
  // Runs the whole open sequence in the order a document needs it: Alloc, LocalUp, then Open,
  // whose answer is kept in result for the test to check. Without a family the file comes from
  // own; a test passes one in when it has to trace streams or install a factory first.
  explicit Opened(const Bytes& movie,
                  kxhost::StreamFamily* family = nullptr) {
    if (family == nullptr) family = &own;
    file = kxhost::MemoryFile::Open(*family, movie);
    document = std::make_unique<kxhost::Document>(Api(), file, transcript);
    EXPECT_TRUE(document->Alloc());
    document->LocalUp();
    result = document->Open();
  }
  // The document goes first because it was built over file; the file is closed here because the
  // document leaves the host's file open.
  ~Opened() {
    document.reset();
    file->close(file);
  }
  Proc& proc() { return *document->proc(); }
  // Dereferences the reader, so it may be used only while the open has left one; after a close or
  // a failed compressed open the pointer is null.
  uint32_t ReaderAt() { return kx::BufTell(*proc().reader); }

  // Declared first so that it is destroyed last, after the document and the file that came from
  // it.
  kxhost::StreamFamily own;
  HostFile* file = nullptr;
  kxhost::Transcript transcript;
  std::unique_ptr<kxhost::Document> document;
  int32_t result = -1;
};

// The text tag comes without a font tag. That is enough for an open to find text, though its
// glyphs deliver no characters unless the movie also registers the font.
Bytes SomeText() { return TextOfLines({{u"Hi", 100}}); }

TEST(StreamOpen, TextRightAfterTheHeaderStartsAt21) {
  Opened movie(Movie({SomeText()}));
  EXPECT_EQ(movie.result, VW_OPEN_TEXT);
  // Both positions name the start of the text tag's header, not its body, so the first read
  // decodes the tag from its beginning.
  EXPECT_EQ(movie.proc().save.resumePos, 21u);
  EXPECT_EQ(movie.ReaderAt(), 21u);
  EXPECT_EQ(movie.proc().streamEnd, Movie({SomeText()}).size());
  // The SaveRecord right after the open.
  uint8_t save[24];
  // The record is compared whole, which pins its layout: the resume position 21 sits at offset 4,
  // low byte first, and the only other bytes that aren't zero are the 0xFFFF at offset 20.
  VwGetData(save, &movie.proc());
  const uint8_t expected[24] = {0, 0, 0, 0, 21, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 0, 0,  0, 0, 0, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(std::memcmp(save, expected, 24), 0);
  EXPECT_EQ(movie.document->streamInfo().charSet, VW_CHARSET);
  EXPECT_EQ(movie.transcript.Text(), "");
}

TEST(StreamOpen, FontsBeforeTheTextAreRegisteredDuringTheOpen) {
  const Bytes font = kxtest::FontTag();
  Opened movie(Movie({font, SomeText()}));
  EXPECT_EQ(movie.result, VW_OPEN_TEXT);
  EXPECT_EQ(movie.proc().fontCount, 1u);
  // The scan has consumed the font tag and stopped in front of the text tag, so a read starting
  // here relies on the font registered during the open.
  EXPECT_EQ(movie.proc().save.resumePos, 21u + font.size());
}

// A font, a frame and an edit field without text all fail to count as text. The error code stays
// 0, which tells this clean end apart from a failed open.
TEST(StreamOpen, NoTextAnswers10AndLeavesTheReaderAtZero) {
  Opened movie(Movie({kxtest::FontTag(), Tag(OtherTag::ShowFrame, {}),
                      EditTextTag({.hasText = false})}));
  EXPECT_EQ(movie.result, VW_OPEN_NO_TEXT);
  EXPECT_EQ(movie.proc().save.resumePos, 0u);
  EXPECT_EQ(movie.proc().errorCode, 0u);
  EXPECT_EQ(movie.ReaderAt(), 0u);
  EXPECT_EQ(movie.proc().save.curFontId, 0xFFFF);
}

TEST(StreamOpen, TagOneBytePastTheEndFailsQuietly) {
  Bytes movie = Movie({Tag(OtherTag::DefineShape, Bytes(10, 0))},
                      {.endTag = false});
  // The tag header still promises ten bytes but only nine remain, so the tag's end lies one past
  // the end of the stream.
  movie.pop_back();
  Opened opened(movie);
  EXPECT_EQ(opened.result, VW_OPEN_FAILED);
  EXPECT_EQ(opened.proc().errorCode, 31u);
  EXPECT_EQ(opened.transcript.Text(), "");  // nothing reported here
}

TEST(StreamOpen, LongHeaderIsSteppedOverByItsLength) {
  const Bytes shape = Tag(OtherTag::DefineShape, Bytes(5, 0x3F), true);
  Opened movie(Movie({shape, SomeText()}));
  EXPECT_EQ(movie.result, VW_OPEN_TEXT);
  // The long form takes 2 bytes of code and marker plus 4 of length, so with the 5 body bytes the
  // tag covers 11.
  EXPECT_EQ(movie.proc().save.resumePos, 21u + 11u);
}

TEST(StreamOpen, EmptyAndForeignFilesTakeThePlainPath) {
  Opened empty(Bytes{});
  EXPECT_EQ(empty.result, VW_OPEN_FAILED);
  EXPECT_EQ(empty.proc().streamEnd, 0u);
  EXPECT_EQ(empty.proc().errorCode, 31u);
  EXPECT_EQ(empty.transcript.Text(), "E9");
  EXPECT_EQ(empty.proc().ownsReader, 0);
  EXPECT_EQ(empty.document->streamInfo().charSet, VW_CHARSET);

  Bytes html(200, 'x');
  std::memcpy(html.data(), "<html>", 6);
  Opened foreign(html);
  EXPECT_EQ(foreign.result, VW_OPEN_FAILED);
  EXPECT_EQ(foreign.proc().ownsReader, 0);
}

TEST(StreamOpen, EditTextEndingThePreScanIsDeliveredThereAndAgain) {
  kxhost::Transcript transcript;
  // Marks what is delivered during the open with '^', to tell it from what the read delivers. The
  // second tag's font is never registered, so it adds only the lone B1 before B2.
  transcript.MarkOpen(true);
  kxhost::StreamFamily family;
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(
      family, Movie({EditTextTag({.text = "Hello"}), SomeText()})));
  kxhost::ReadDocument(Api(), file.get(), transcript);
  EXPECT_EQ(transcript.Text(),
            "^'Hello' ^B1 Sec(0,0,0) Cs(0x14B00000) 'Hello' B1 B1 B2");
}

TEST(StreamOpen, NullReaderFromTheHost) {
  Proc* proc = VwAllocProc();
  StreamInfo info{};
  // The routines are installed only after this call, so an open without a file has to fail before
  // it reports anything, yet still fill in the character set.
  EXPECT_EQ(VwStreamOpen(nullptr, 0, nullptr, &info, proc), VW_OPEN_FAILED);
  EXPECT_EQ(info.charSet, VW_CHARSET);
  kxhost::Transcript transcript;
  kxhost::InstallRoutines(Api(), proc, &transcript);
  EXPECT_EQ(VwStreamRead(nullptr, proc), 0);
  EXPECT_EQ(VwStreamSeek(nullptr, proc), 0);
  EXPECT_EQ(transcript.Text(), "B2");
  EXPECT_EQ(VwStreamClose(nullptr, proc), 0);
  VwFreeProc(proc);
}

// A factory that records what the filter asked for and serves the
// decompressed bytes from memory.
struct RecordingFactory {
  struct Request {
    uint32_t type;
    std::vector<uint8_t> descriptor;
  };
  std::vector<Request> requests;
  Bytes inflated;
  // 0 refuses nothing, as neither type requested here is 0.
  int failType = 0;         // refuse this type
  bool leaveNull = false;   // answer 0 but give no stream (type 19)

  void Install(kxhost::StreamFamily& family) {
    // The closure holds this, so the factory must stay alive and unmoved for as long as the family
    // may derive streams.
    family.SetDerivedFactory([this](kxhost::StreamFamily& f, uint32_t type,
                                    const void* descriptor) {
      const size_t size = type == HOST_DERIVED_RANGE ? 24 : 40;
      const auto* bytes = static_cast<const uint8_t*>(descriptor);
      // Copied before the refusal below, so a refused request is recorded too and the bytes can be
      // compared after the call has returned.
      requests.push_back({type, {bytes, bytes + size}});
      if (static_cast<int>(type) == failType) return (kxhost::HostStream*)nullptr;
      // Nothing is really inflated: the second stream serves the prepared bytes, so the range
      // needs only some placeholder content. Both are opened in the family and therefore count in
      // OpenStreams.
      HostFile* made = kxhost::MemoryFile::Open(
          f, type == HOST_DERIVED_RANGE ? Bytes(8) : inflated);
      return kxhost::HostStream::From(made);
    });
  }
};

Bytes Descriptor(const void* record, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  return Bytes(bytes, bytes + size);
}

TEST(StreamOpen, CompressedMovieAsksForTheTwoStreamsAndClosesThemInOrder) {
  const Bytes plain = Movie({kxtest::FontTag(), SomeText()});
  const Bytes compressed = CompressMovie(plain);
  kxtest::TracedFamily traced;
  RecordingFactory factory;
  // The first 8 bytes of a compressed movie stay plain, so the inflated stream starts after them
  // and its positions, streamEnd included, are 8 lower than in the plain movie.
  factory.inflated = Bytes(plain.begin() + 8, plain.end());
  factory.Install(traced.family);
  auto opened = std::make_unique<Opened>(compressed, &traced.family);
  EXPECT_EQ(opened->result, VW_OPEN_TEXT);
  EXPECT_EQ(opened->proc().ownsReader, 1);
  EXPECT_EQ(opened->proc().streamEnd, plain.size() - 8);
  ASSERT_EQ(factory.requests.size(), 2u);
  // The last value is the size of the whole compressed file, not that size less the 8 bytes
  // skipped.
  const HostRangeDescriptor range{opened->file, 8, compressed.size()};
  EXPECT_EQ(factory.requests[0].type, HOST_DERIVED_RANGE);
  EXPECT_EQ(factory.requests[0].descriptor, Descriptor(&range, 24));
  // The filter is stacked on the range stream. This has to be built before the close, which sets
  // rangeStream to null.
  HostFilterDescriptor filter{opened->proc().rangeStream, 0, 1, {}};
  EXPECT_EQ(factory.requests[1].type, HOST_DERIVED_INFLATE);
  EXPECT_EQ(factory.requests[1].descriptor, Descriptor(&filter, 40));
  // The host's file, the range and the inflating stream.
  EXPECT_EQ(traced.family.OpenStreams(), 3);

  // Drops the calls traced during the open, so that only the closes are compared. The inflating
  // stream must go first because it is layered on the range.
  traced.lines.clear();
  EXPECT_EQ(opened->document->Close(), 0);
  // The inflating stream (#3) first, then the range (#2); never the file.
  EXPECT_EQ(traced.Joined(), "close(file#3) -> 0\nclose(file#2) -> 0");
  EXPECT_EQ(traced.family.OpenStreams(), 1);
  EXPECT_EQ(opened->proc().reader, nullptr);
  EXPECT_EQ(opened->proc().rangeStream, nullptr);
  // A second close, or a read after the close, touches nothing freed.
  EXPECT_EQ(opened->document->Close(), 0);
  EXPECT_TRUE(opened->document->Read());
}

TEST(StreamOpen, CompressedOpenFailuresLeaveNothingOpen) {
  struct Case {
    const char* what;
    int failType;
    bool silentRange;  // the range's openDerived answers 0, gives nothing
  };
  const Case cases[] = {
      {"no range stream", HOST_DERIVED_RANGE, false},
      {"no inflating stream", HOST_DERIVED_INFLATE, false},
      {"inflating stream answered 0 without a stream", 0, true},
  };
  const Bytes compressed = CompressMovie(Movie({SomeText()}));
  for (const Case& c : cases) {
    kxhost::StreamFamily family;
    RecordingFactory factory;
    factory.failType = c.failType;
    factory.Install(family);
    if (c.silentRange) {
      // Replaces the factory installed above. The range opens normally, but its own openDerived
      // reports success without storing a stream, so the open must check the pointer as well as
      // the answer.
      family.SetDerivedFactory([](kxhost::StreamFamily& f, uint32_t,
                                  const void*) {
        HostFile* range = kxhost::MemoryFile::Open(f, Bytes(8));
        range->openDerived = [](HostFile**, uint32_t, const void*,
                                uint32_t) -> int32_t { return 0; };
        return kxhost::HostStream::From(range);
      });
    }
    HostFile* file = kxhost::MemoryFile::Open(family, compressed);
    kxhost::Transcript transcript;
    {
      kxhost::Document document(Api(), file, transcript);
      document.Alloc();
      document.LocalUp();
      EXPECT_EQ(document.Open(), VW_OPEN_FAILED) << c.what;
      EXPECT_EQ(document.proc()->ownsReader, 0) << c.what;
      EXPECT_EQ(document.proc()->rangeStream, nullptr) << c.what;
      EXPECT_EQ(document.proc()->reader, nullptr) << c.what;
      // In the last two cases the range was already open when the next step failed, so the open
      // itself has to close it again.
      EXPECT_EQ(family.OpenStreams(), 1) << c.what;  // the host's file only
      EXPECT_EQ(document.Close(), 0);
      EXPECT_TRUE(document.Read()) << "a read after it ends the text";
    }
    file->close(file);
  }
}

// Positions are 32 bits: in a 3 GB stream a tag's end can wrap below its
// start. The walk must end rather than go back.
TEST(StreamOpen, TagEndsThatWrapPositionsEndTheWalk) {
  constexpr uint64_t kSize = 0xC0000000;
  std::map<uint64_t, Bytes> patches;
  // The walk would circle if it trusted wrapped ends. The first tag ends at 21 + 6 + 0xBFFFFF00 =
  // 0xBFFFFF1B; the text tag there ends at 0x10FFFFF21, which 32 bits cut to 0x0FFFFF21; the tag
  // placed there ends at 0xBFFFFF1B again.
  Bytes head = Movie({}, {.endTag = false});
  head[0] = 'F';
  // First tag at 21: long length that lands at 0xBFFFFF1B.
  Bytes first = TagHeader(static_cast<uint16_t>(OtherTag::DefineShape),
                          0xBFFFFF00, true);
  Bytes all = head;
  PutBytes(all, first);
  patches[0] = all;
  // There: a text tag whose end wraps to 0x0FFFFF21 (which holds a tag
  // pointing back up again).
  Bytes text = TagHeader(static_cast<uint16_t>(TagCode::DefineText),
                         0x50000000, true);
  patches[0xBFFFFF1B] = text;
  patches[0x0FFFFF21] = TagHeader(static_cast<uint16_t>(OtherTag::DefineShape),
                                  0xAFFFFFF4, true);
  kxhost::StreamFamily family;
  // The patches are keyed by stream offset, so the 3 GB never have to be built as one buffer.
  kxhost::HostFilePtr file(kxhost::MemoryFile::Open(
      family, kxhost::SparseContent(kSize, patches)));
  kxhost::Transcript transcript;
  const auto outcome = kxhost::ReadDocument(Api(), file.get(), transcript);
  // The text tag is found; the open records its overrun; the walk reports
  // it and ends.
  EXPECT_EQ(outcome.openResult, VW_OPEN_TEXT);
  EXPECT_EQ(outcome.reads, 1u);
  // A ceiling on host calls, so a walk that keeps jumping between the two high and low tags cannot
  // pass as one that ends.
  EXPECT_LT(family.TotalCalls(), 200u);
}

}  // namespace

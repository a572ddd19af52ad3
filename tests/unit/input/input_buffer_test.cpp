// The buffered reader: bytes, integers and bit fields at the end of input,
// refills and the host calls they cost, seeks, and the buffer size option.
#include <gtest/gtest.h>

#include <numeric>

#include "input/bit_fields.h"
#include "input/input_buffer.h"
#include "kxhost/memory_file.h"
#include "support/harness.h"

namespace {

using kxhost::MemoryFile;
using kxhost::MemoryFileOptions;

// Runs the buffered reader over in-memory host files and checks both the values it returns and the
// host calls it makes. The fixture opens a file from a family that counts and traces calls, then
// creates the reader on top; a read served from the buffer costs nothing, while an empty buffer
// triggers a refill through the host. Options that shape the buffer must be set before the reader
// is created. Most inputs come from a pattern in which the byte at offset i is i & 0xFF, so a
// wrong position shows up as a wrong value.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

class ReaderTest : public testing::Test {
 protected:
  // The reader goes before the file it reads from, and both go before traced_ is destroyed. The
  // option is cleared even in tests that never set it, since a leftover value would change the
  // next reader's capacity.
  void TearDown() override {
    if (reader_ != nullptr) kx::BufRelease(reader_);
    if (file_ != nullptr) file_->close(file_);
    UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB);
  }

  // Holds one file and one reader at a time: a second call overwrites both pointers, so the first
  // pair must be torn down before it.
  InputBuffer& Open(std::vector<uint8_t> bytes,
                    const MemoryFileOptions& options = {}) {
    file_ = MemoryFile::Open(traced_.family, std::move(bytes), options);
    reader_ = kx::BufCreate(file_);
    EXPECT_NE(reader_, nullptr);
    return *reader_;
  }

  uint64_t Calls(kxhost::FileOp op) const { return traced_.family.Calls(op); }
  uint64_t TotalCalls() const { return traced_.family.TotalCalls(); }

  kxtest::TracedFamily traced_;
  HostFile* file_ = nullptr;
  InputBuffer* reader_ = nullptr;
};

TEST_F(ReaderTest, ThreeByteFileThenEndOfInputAsksTheHostEachTime) {
  InputBuffer& reader = Open({0x11, 0x22, 0x33});
  EXPECT_EQ(kx::BufGetByte(reader), 0x11);
  EXPECT_EQ(kx::BufGetByte(reader), 0x22);
  EXPECT_EQ(kx::BufGetByte(reader), 0x33);
  EXPECT_EQ(Calls(kxhost::FileOp::Read), 1u);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
  EXPECT_EQ(kx::BufTell(reader), 3u);
  EXPECT_EQ(Calls(kxhost::FileOp::Read), 2u);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
  EXPECT_EQ(kx::BufTell(reader), 3u);
  EXPECT_EQ(Calls(kxhost::FileOp::Read), 3u);
  // A sequential refill costs query, tell64 and read; no seek.
  EXPECT_EQ(Calls(kxhost::FileOp::Seek) + Calls(kxhost::FileOp::Seek64), 0u);
  EXPECT_EQ(Calls(kxhost::FileOp::Query), 3u);
  EXPECT_EQ(Calls(kxhost::FileOp::Tell64), 3u);
  // Three refills, one with data and two at the end, at three calls each make 9. The end of input
  // is not remembered, which is why every further read asks again.
  EXPECT_EQ(TotalCalls(), 9u);
}

// Integers are little-endian and each missing byte counts as 0xFF, so the gaps fill the high end:
// 0x34 alone gives 0xFF34 as 16 bits.
TEST_F(ReaderTest, EndOfInputValuesOfEveryWidth) {
  struct Case {
    std::vector<uint8_t> bytes;
    int width;  // 16 or 32
    uint32_t expected;
  };
  const Case cases[] = {
      {{0x34}, 16, 0xFF34},
      {{}, 16, 0xFFFF},
      {{0x01, 0x02, 0x03, 0x04}, 32, 0x04030201},
      {{0x01, 0x02, 0x03}, 32, 0xFF030201},
      {{0x01, 0x02}, 32, 0xFFFF0201},
      {{0x01}, 32, 0xFFFFFF01},
      {{}, 32, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    // A family per case keeps these files out of the fixture's counts and trace.
    kxtest::TracedFamily family;
    HostFile* file = MemoryFile::Open(family.family, c.bytes);
    InputBuffer* reader = kx::BufCreate(file);
    const uint32_t value =
        c.width == 16 ? kx::BufGetU16(*reader) : kx::BufGetU32(*reader);
    EXPECT_EQ(value, c.expected) << c.bytes.size() << " bytes, " << c.width;
    kx::BufRelease(reader);
    file->close(file);
  }
}

TEST_F(ReaderTest, BitFields) {
  InputBuffer& reader = Open({0xA5, 0x0F, 0xFF});
  kx::BitCursor cursor = kx::BeginBitRun(reader);
  // count 0 touches nothing
  EXPECT_EQ(kx::BufGetBits(reader, 0, cursor), 0u);
  // Bits are taken from the top down, so index 7 means a whole byte is still unread. Starting the
  // run has already fetched that byte, hence a position of 1 before any bit is used.
  EXPECT_EQ(cursor.index, 7);
  EXPECT_EQ(kx::BufTell(reader), 1u);
  // 8 bits from a fresh byte fetch the next byte at once
  EXPECT_EQ(kx::BufGetBits(reader, 8, cursor), 0xA5u);
  EXPECT_EQ(cursor.index, 7);
  EXPECT_EQ(kx::BufTell(reader), 2u);
  EXPECT_EQ(kx::BufGetBits(reader, 4, cursor), 0x0u);
  // The low four bits of 0x0F and the top two of 0xFF are all ones: six bits, 0x3F.
  EXPECT_EQ(kx::BufGetBits(reader, 6, cursor), 0x3Fu);  // across bytes
  // the end of the run on a boundary steps back over the fetched byte
  EXPECT_EQ(kx::BufGetBits(reader, 6, cursor), 0x3Fu);
  EXPECT_EQ(cursor.index, 7);
  EXPECT_TRUE(cursor.aheadMissing);  // the byte after 0xFF is not there
  // Ending a run on a byte boundary normally gives back the byte fetched ahead. Here that fetch
  // failed and moved nothing, so stepping back would make 0xFF be read a second time.
  kx::EndBitRun(reader, cursor);
  EXPECT_EQ(kx::BufTell(reader), 3u);  // no step back past the end
}

TEST_F(ReaderTest, BitsPastTheEndReadAsOnesAndLongRunsKeepTheLast32) {
  InputBuffer& reader = Open({0x80, 0x00, 0x00, 0x00, 0x01});
  kx::BitCursor cursor = kx::BeginBitRun(reader);
  // 40 bits: 1, 38 zeros, 1; only the last 32 stay
  EXPECT_EQ(kx::BufGetBits(reader, 40, cursor), 0x00000001u);
  EXPECT_EQ(kx::BufGetBits(reader, 12, cursor), 0xFFFu);
}

TEST_F(ReaderTest, SignedCoordinatesComeBackUnsigned) {
  // nbits 2, coordinates -1 (0b11), 1, 0, -2
  kxhost::swf::BitWriter bits;
  bits.Put(2, 5);
  bits.PutSigned(-1, 2);
  bits.PutSigned(1, 2);
  bits.PutSigned(0, 2);
  bits.PutSigned(-2, 2);
  InputBuffer& reader = Open(bits.Take());
  kx::Rect rect{};
  EXPECT_EQ(kx::BufGetRect(reader, rect), 1);
  // No sign extension takes place: -1 in two bits is 0b11 and comes back as 3, -2 is 0b10 and
  // comes back as 2. Code that needs signed values has to extend them from nbits itself.
  EXPECT_EQ(rect.xmin, 3u);
  EXPECT_EQ(rect.xmax, 1u);
  EXPECT_EQ(rect.ymin, 0u);
  EXPECT_EQ(rect.ymax, 2u);
}

TEST_F(ReaderTest, RectOfTheFrameSizeExample) {
  const std::vector<uint8_t> bytes = {0x78, 0x00, 0x05, 0x5F, 0x00,
                                      0x00, 0x0F, 0xA0, 0x00, 0xEE};
  // The writer produces the same bytes, so reader and writer cannot be
  // wrong together.
  EXPECT_EQ(kxhost::swf::Rect(kxhost::swf::RectSpec{0, 11000, 0, 8000}),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9));
  InputBuffer& reader = Open(bytes);
  kx::Rect rect{};
  kx::BufGetRect(reader, rect);
  // The first byte 0x78 is 01111 000, so its top five bits give 15. The record then takes 5 + 4 *
  // 15 = 65 bits, which round up to 9 bytes; the last 7 bits are dropped and 0xEE is the next byte
  // read.
  EXPECT_EQ(rect.nbits, 15);
  EXPECT_EQ(rect.xmin, 0u);
  EXPECT_EQ(rect.xmax, 11000u);
  EXPECT_EQ(rect.ymin, 0u);
  EXPECT_EQ(rect.ymax, 8000u);
  EXPECT_EQ(kx::BufTell(reader), 9u);
  EXPECT_EQ(kx::BufGetByte(reader), 0xEE);
}

TEST_F(ReaderTest, RectWithNoBitsTakesOneByte) {
  InputBuffer& reader = Open({0x00, 0x42});
  kx::Rect rect{};
  kx::BufGetRect(reader, rect);
  // Five zero bits give a width of 0, so the four coordinates take no bits and the other three
  // bits of the byte are skipped.
  EXPECT_EQ(rect.nbits, 0);
  EXPECT_EQ(kx::BufTell(reader), 1u);
}

TEST_F(ReaderTest, SeeksInsideTheBufferCostNoHostCall) {
  InputBuffer& reader = Open(Counting(100));
  EXPECT_EQ(kx::BufGetByte(reader), 0);
  EXPECT_EQ(kx::BufGetByte(reader), 1);
  const uint64_t before = TotalCalls();
  EXPECT_EQ(kx::BufSeek(reader, kx::kStepBack, kx::kSeekRelative), 0);
  EXPECT_EQ(kx::BufGetByte(reader), 1);
  // All 100 bytes fit in the default 2048-byte buffer, so offsets 0 to 99 can be reached by moving
  // the position alone.
  EXPECT_EQ(kx::BufSeek(reader, 99, kx::kSeekAbsolute), 0);
  EXPECT_EQ(kx::BufGetByte(reader), 99);
  EXPECT_EQ(kx::BufSeek(reader, 0, kx::kSeekAbsolute), 0);
  EXPECT_EQ(kx::BufGetByte(reader), 0);
  EXPECT_EQ(TotalCalls(), before);
}

TEST_F(ReaderTest, SeekJustPastTheBufferEmptiesItAndSeeks) {
  InputBuffer& reader = Open(Counting(100));
  kx::BufGetByte(reader);
  const uint64_t seeks = Calls(kxhost::FileOp::Seek);
  // Offset 100 is one past the last buffered byte and already counts as outside, so the host is
  // asked to seek although no data lies there.
  EXPECT_EQ(kx::BufSeek(reader, 100, kx::kSeekAbsolute), 0);
  EXPECT_EQ(Calls(kxhost::FileOp::Seek), seeks + 1);
  EXPECT_EQ(reader.filled, 0u);
  EXPECT_EQ(kx::BufTell(reader), 100u);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
}

TEST_F(ReaderTest, SeekFromTheEnd) {
  InputBuffer& reader = Open(Counting(100));
  EXPECT_EQ(kx::BufSeek(reader, 0, kx::kSeekFromEnd), 0);
  EXPECT_EQ(kx::BufTell(reader), 100u);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
}

TEST_F(ReaderTest, FailedSeekFromTheEndLeavesTheReaderAlone) {
  InputBuffer& reader = Open(Counting(100));
  kx::BufGetByte(reader);
  // FailCall takes the number of the call to fail, so the count so far plus one picks the next
  // seek.
  traced_.family.FailCall(kxhost::FileOp::Seek, Calls(kxhost::FileOp::Seek) + 1);
  EXPECT_EQ(kx::BufSeek(reader, 0, kx::kSeekFromEnd), -1);
  EXPECT_EQ(kx::BufTell(reader), 1u);
  EXPECT_EQ(kx::BufGetByte(reader), 1);
}

TEST_F(ReaderTest, OptionGivesTheBufferSizeInKiB) {
  const uint32_t kib = 4;
  ASSERT_EQ(UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &kib, sizeof kib), 0);
  InputBuffer& reader = Open(Counting(10000));
  EXPECT_EQ(reader.capacity, 4096u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(kx::BufGetByte(reader), i & 0xFF) << i;
  }
  EXPECT_EQ(Calls(kxhost::FileOp::Read), 3u);
  EXPECT_EQ(traced_.lines[2], "read(file#1, 4096) -> 0 got=4096");
  EXPECT_EQ(traced_.lines[5], "read(file#1, 4096) -> 0 got=4096");
  EXPECT_EQ(traced_.lines[8], "read(file#1, 4096) -> 0 got=1808");
  EXPECT_EQ(kx::BufGetByte(reader), -1);  // only now a fourth read
  EXPECT_EQ(Calls(kxhost::FileOp::Read), 4u);
}

TEST_F(ReaderTest, UnusableOptionValuesFallBackTo2048) {
  // Times 1024, 0x200000 is 2^31 and 0x400000 is 2^32, which no longer fits in 32 bits.
  for (uint32_t kib : {0u, 0x200000u, 0x400000u, 0xFFFFFFFFu}) {
    UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &kib, sizeof kib);
    HostFile* file = MemoryFile::Open(traced_.family, Counting(10));
    InputBuffer* reader = kx::BufCreate(file);
    EXPECT_EQ(reader->capacity, 2048u) << kib;
    kx::BufRelease(reader);
    file->close(file);
  }
  // This is 0x7FFFFC00 bytes, 1 KiB short of 2^31. It is cleared before the reader is created, so
  // no buffer of that size is requested.
  const uint32_t largest = 0x1FFFFF;
  UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &largest, sizeof largest);
  UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB);
  InputBuffer& reader = Open(Counting(10));
  EXPECT_EQ(reader.capacity, 2048u);  // not set: the default
}

TEST_F(ReaderTest, HostWithoutWidePositionsIsReadThrough32Bits) {
  // An answer of 0 is not enough to use the wide calls: the reader must also see that the pointers
  // are null and fall back to tell.
  MemoryFileOptions options;
  options.widePositions = false;  // query answers 0, seek64/tell64 null
  InputBuffer& reader = Open(Counting(10), options);
  EXPECT_EQ(kx::BufGetByte(reader), 0);
  EXPECT_EQ(Calls(kxhost::FileOp::Tell), 1u);
  EXPECT_EQ(Calls(kxhost::FileOp::Tell64), 0u);
  EXPECT_EQ(traced_.lines.front(), "query(file#1, 24, 0) -> 0");
}

TEST_F(ReaderTest, HostThatRefusesWidePositionsIsReadThrough32Bits) {
  MemoryFileOptions options;
  options.queryAnswer = 1;
  InputBuffer& reader = Open(Counting(10), options);
  kx::BufSeek(reader, 5, kx::kSeekAbsolute);
  EXPECT_EQ(kx::BufGetByte(reader), 5);
  EXPECT_EQ(Calls(kxhost::FileOp::Tell64) + Calls(kxhost::FileOp::Seek64), 0u);
}

TEST_F(ReaderTest, RefillSeeksOnlyWhenTheHostStandsElsewhere) {
  InputBuffer& reader = Open(Counting(5000));
  kx::BufSeek(reader, 3000, kx::kSeekAbsolute);  // the file is moved here
  // The refill compares the host's position with its own; both are 3000, so it reads without a
  // seek64.
  EXPECT_EQ(kx::BufGetByte(reader), 3000 & 0xFF);
  EXPECT_EQ(Calls(kxhost::FileOp::Seek64), 0u);
  // A seek from the end leaves the host at the end while the target is
  // inside the buffer: the next refill must move the file back.
  kx::BufSeek(reader, 0, kx::kSeekFromEnd);
  kx::BufSeek(reader, 4999, kx::kSeekAbsolute);
  EXPECT_EQ(kx::BufGetByte(reader), 4999 & 0xFF);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
  EXPECT_EQ(Calls(kxhost::FileOp::Seek64), 0u);  // 5000: the host is there
}

TEST_F(ReaderTest, FailedHostCallsReadAsEndOfInputAndAreRetried) {
  for (kxhost::FileOp op : {kxhost::FileOp::Read, kxhost::FileOp::Seek64}) {
    kxtest::TracedFamily family;
    HostFile* file = MemoryFile::Open(family.family, Counting(5000));
    InputBuffer* reader = kx::BufCreate(file);
    kx::BufGetByte(*reader);
    kx::BufSeek(*reader, 2047, kx::kSeekAbsolute);
    EXPECT_EQ(kx::BufGetByte(*reader), 2047 & 0xFF);
    // Offset 2047 was the last buffered byte, so the next read refills at 2048. With the host now
    // at 0, that refill has to call seek64 before read, which gives both kinds of failure a chance
    // to occur.
    file->seek(file, HOST_SEEK_SET, 0);  // someone else moves the file
    family.family.FailCall(op, family.family.Calls(op) + 1);
    EXPECT_EQ(kx::BufGetByte(*reader), -1) << kxhost::FileOpName(op);
    EXPECT_EQ(kx::BufTell(*reader), 2048u);
    EXPECT_EQ(kx::BufGetByte(*reader), 2048 & 0xFF) << "retried";
    // After a failed read the host already stands right: no second seek.
    EXPECT_EQ(family.family.Calls(kxhost::FileOp::Seek64),
              op == kxhost::FileOp::Seek64 ? 2u : 1u);
    kx::BufRelease(reader);
    file->close(file);
  }
}

TEST_F(ReaderTest, CountsAHostGetsWrongCannotMisleadTheReader) {
  {
    MemoryFileOptions options;
    options.readQuirk = kxhost::ReadQuirk::ClaimExtra;
    InputBuffer& reader = Open(Counting(3000), options);
    kx::BufGetByte(reader);
    // The file has 3000 bytes, so the first read fills all 2048 and the host claims still more.
    // Without the clamp the reader would run past its buffer.
    EXPECT_EQ(reader.filled, reader.capacity);  // clamped
  }
  // Tearing down by hand makes room for a second Open; the pointers are nulled because TearDown
  // leaves them set, and a later run of it would release the same objects again.
  TearDown();
  file_ = nullptr;
  reader_ = nullptr;
  MemoryFileOptions options;
  options.readQuirk = kxhost::ReadQuirk::LeaveCountUnwritten;
  InputBuffer& reader = Open(Counting(10), options);
  // This holds only if the count is 0 before the host is called, since the host never writes it.
  EXPECT_EQ(kx::BufGetByte(reader), -1);  // nothing counted, nothing stale
  EXPECT_EQ(reader.filled, 0u);
}

TEST_F(ReaderTest, OneBytePerReadStillGivesEveryByte) {
  MemoryFileOptions options;
  // A short read is not the end of input; only a read that brings nothing is. 300 bytes also carry
  // the pattern past its wrap at 256.
  options.maxPerRead = 1;
  InputBuffer& reader = Open(Counting(300), options);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(kx::BufGetByte(reader), i & 0xFF);
  EXPECT_EQ(kx::BufGetByte(reader), -1);
}

}  // namespace

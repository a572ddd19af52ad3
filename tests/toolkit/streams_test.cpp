// streams_test.cpp: the toolkit's file objects: files on disk, ranges and
// inflating streams, driven through their HostFile slots as the filter
// drives them.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kxhost/host_stream.h"
#include "kxhost/inflate_stream.h"
#include "kxhost/memory_file.h"
#include "kxhost/posix_file.h"

namespace {

using kxhost::FileOp;
using kxhost::HostFilePtr;
using kxhost::InflateStream;
using kxhost::MemoryFile;
using kxhost::MemoryFileOptions;
using kxhost::StreamFamily;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Content and calls
// ---------------------------------------------------------------------------

// Bytes that compress somewhat, as movie bodies do: runs of random bytes
// mixed with copies of earlier stretches, some from far enough back that
// they reach across restart points.
Bytes MixedBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const size_t run = 1 + random() % 300;
    if (bytes.size() < 64 || random() % 3 == 0) {
      for (size_t i = 0; i < run; ++i) {
        bytes.push_back(static_cast<uint8_t>(random()));
      }
    } else {
      const size_t distance =
          1 + random() % std::min<size_t>(bytes.size(), 32768);
      const size_t from = bytes.size() - distance;
      for (size_t i = 0; i < run; ++i) bytes.push_back(bytes[from + i]);
    }
  }
  bytes.resize(size);
  return bytes;
}

Bytes Compress(const Bytes& data, int level) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level),
            Z_OK);
  out.resize(size);
  return out;
}

// What zlib itself delivers from bytes in one pass: everything inflated
// before the stream ends, fails, or runs out of input.
Bytes InflateInOnePass(const Bytes& compressed) {
  z_stream zlib{};
  EXPECT_EQ(inflateInit(&zlib), Z_OK);
  Bytes out;
  Bytes chunk(1 << 16);
  zlib.next_in = const_cast<uint8_t*>(compressed.data());
  zlib.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    zlib.next_out = chunk.data();
    zlib.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&zlib, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(),
               chunk.data() + (chunk.size() - zlib.avail_out));
  }
  inflateEnd(&zlib);
  return out;
}

Bytes Slice(const Bytes& bytes, uint64_t from, uint64_t count) {
  if (from >= bytes.size()) return {};
  const uint64_t to = std::min<uint64_t>(bytes.size(), from + count);
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
               bytes.begin() + static_cast<ptrdiff_t>(to));
}

// Compares bytes, telling the sizes and the first difference rather than
// printing both.
testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
  if (got == want) return testing::AssertionSuccess();
  const auto differ =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return testing::AssertionFailure()
         << got.size() << " bytes where " << want.size()
         << " were expected; they first differ at "
         << (differ.first - got.begin());
}

// One read call; its answer must be 0.
Bytes ReadOnce(HostFile* file, uint32_t size) {
  Bytes out(size);
  uint32_t got = 0;
  EXPECT_EQ(file->read(file, out.data(), size, &got), 0);
  EXPECT_LE(got, size);
  out.resize(std::min(got, size));
  return out;
}

// Reads until a read delivers nothing, cycling through the chunk sizes.
Bytes ReadToEnd(HostFile* file, const std::vector<uint32_t>& chunks) {
  Bytes all;
  for (size_t i = 0;; ++i) {
    const Bytes part = ReadOnce(file, chunks[i % chunks.size()]);
    if (part.empty()) return all;
    all.insert(all.end(), part.begin(), part.end());
  }
}

void SeekTo(HostFile* file, uint64_t position) {
  ASSERT_EQ(file->seek64(file, HOST_SEEK_SET, position), 0);
}

uint64_t Tell(HostFile* file) {
  uint64_t at = 0;
  EXPECT_EQ(file->tell64(file, &at), 0);
  return at;
}

// The length as the filter learns it: seek to the end, then tell.
uint64_t LengthFromEnd(HostFile* file) {
  EXPECT_EQ(file->seek(file, HOST_SEEK_END, 0), 0);
  uint32_t at = 0;
  EXPECT_EQ(file->tell(file, &at), 0);
  return at;
}

const std::vector<uint32_t> kOddChunks = {
    1, 7, 2048, 65537, 3, (1u << 20) + 3, 4093};

// ---------------------------------------------------------------------------
// The chain the filter builds
// ---------------------------------------------------------------------------

// A root file and the range and inflating streams the filter derives from
// it, opened and closed through the slots in the filter's order. The root
// lives in a family of its own, so that its counts are the reads the
// derived streams make of it.
// How the chains of a test inflate (the parameter of InflateStreamTest).
struct ChainInflater {
  bool fast = true;
  uint64_t keepBytes = UINT64_MAX;
};
ChainInflater gChainInflater;

class DerivedChain {
 public:
  // The root holds an 8-byte header before the body, which the range skips,
  // as in a compressed movie.
  static constexpr uint64_t kHeaderBytes = 8;

  DerivedChain(const Bytes& body, uint64_t span,
               const MemoryFileOptions& options = {})
      : DerivedChain(span, [&](StreamFamily& family) {
          Bytes file(kHeaderBytes, 'h');
          file.insert(file.end(), body.begin(), body.end());
          return MemoryFile::Open(family, std::move(file), options);
        }) {}

  DerivedChain(uint64_t span,
               const std::function<HostFile*(StreamFamily&)>& openRoot) {
    streams_.inflateSpan = span;
    streams_.inflateFast = gChainInflater.fast;
    streams_.inflateKeepBytes = gChainInflater.keepBytes;
    rootFamily_.SetDerivedFactory(
        [this](StreamFamily&, uint32_t type, const void* descriptor) {
          return kxhost::MakeDerivedStream(streams_, type, descriptor);
        });
    root_.reset(openRoot(rootFamily_));
    if (root_ == nullptr) return;
    HostFile* root = root_.get();
    const HostRangeDescriptor range{root, kHeaderBytes, LengthFromEnd(root)};
    EXPECT_EQ(root->openDerived(&range_, HOST_DERIVED_RANGE, &range, 1), 0);
    const HostFilterDescriptor filter{range_, 0, 1, {}};
    EXPECT_EQ(root->openDerived(&inflated_, HOST_DERIVED_INFLATE, &filter, 1),
              0);
  }

  // The root's factory refers to this object.
  DerivedChain(const DerivedChain&) = delete;
  DerivedChain& operator=(const DerivedChain&) = delete;

  ~DerivedChain() {
    if (inflated_ != nullptr) {
      EXPECT_EQ(inflated_->close(inflated_), 0);
    }
    if (range_ != nullptr) {
      EXPECT_EQ(range_->close(range_), 0);
    }
    EXPECT_EQ(streams_.OpenStreams(), 0);
  }

  HostFile* stream() const { return inflated_; }
  const InflateStream& inflater() const {
    return dynamic_cast<const InflateStream&>(
        *kxhost::HostStream::From(inflated_));
  }
  // Read calls the derived streams made of the root so far.
  uint64_t rootReads() const { return rootFamily_.Calls(FileOp::Read); }

 private:
  StreamFamily rootFamily_;
  StreamFamily streams_;
  HostFilePtr root_;
  HostFile* range_ = nullptr;
  HostFile* inflated_ = nullptr;
};

// Reads at random places: jumps anywhere, steps back, returns to the last
// read's start, skips ahead; reads small and large. Every read is compared
// with expected. Stops at the first difference.
void ReadAtRandom(HostFile* file, const Bytes& expected, int reads,
                  uint32_t seed) {
  std::mt19937 random(seed);
  const uint64_t length = expected.size();
  uint64_t position = 0;
  uint64_t lastStart = 0;
  for (int i = 0; i < reads; ++i) {
    switch (random() % 4) {
      case 0:
        position = random() % (length + 100);
        break;
      case 1:
        position -= std::min<uint64_t>(position, 1 + random() % 5000);
        break;
      case 2:
        position = lastStart;
        break;
      default:
        position = std::min(position + random() % 200000, length + 100);
        break;
    }
    const uint32_t size =
        random() % 2 == 0 ? 1 + random() % 4096 : 1 + random() % 300000;
    // The 32-bit and 64-bit routines both reach positions.
    if (random() % 2 == 0) {
      ASSERT_EQ(
          file->seek(file, HOST_SEEK_SET, static_cast<uint32_t>(position)), 0);
    } else {
      SeekTo(file, position);
    }
    const Bytes got = ReadOnce(file, size);
    ASSERT_TRUE(SameBytes(got, Slice(expected, position, size)))
        << "read " << i << " of " << size << " at " << position;
    lastStart = position;
    position += got.size();
    ASSERT_EQ(Tell(file), position);
  }
}

// ---------------------------------------------------------------------------
// PosixFile
// ---------------------------------------------------------------------------

std::string TempPath(const std::string& name) {
  return testing::TempDir() + "kx_streams_" + std::to_string(getpid()) + "_" +
         name;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

TEST(PosixFileTest, ReadsAndSeeksAFileOnDisk) {
  const Bytes content = MixedBytes(300000, 1);
  const std::string path = TempPath("posix");
  WriteFile(path, content);
  StreamFamily family;
  std::string error;
  HostFilePtr file(kxhost::PosixFile::Open(family, path, &error));
  ASSERT_NE(file, nullptr) << error;
  HostFile* f = file.get();

  EXPECT_EQ(f->query(f, HOST_QUERY_64BIT_POSITIONS, 0), 0);
  EXPECT_TRUE(SameBytes(ReadToEnd(f, kOddChunks), content));
  EXPECT_EQ(Tell(f), content.size());

  EXPECT_EQ(LengthFromEnd(f), content.size());
  ASSERT_EQ(f->seek(f, HOST_SEEK_END, static_cast<uint32_t>(-10)), 0);
  EXPECT_TRUE(
      SameBytes(ReadOnce(f, 100), Slice(content, content.size() - 10, 10)));

  SeekTo(f, 123457);
  EXPECT_TRUE(SameBytes(ReadOnce(f, 5000), Slice(content, 123457, 5000)));
  SeekTo(f, content.size() + 50);  // past the end: allowed, reads nothing
  EXPECT_TRUE(ReadOnce(f, 10).empty());
  // Before the start is refused and leaves the position alone.
  EXPECT_NE(f->seek64(f, HOST_SEEK_SET, ~uint64_t{0}), 0);
  EXPECT_NE(f->seek(f, HOST_SEEK_END, static_cast<uint32_t>(-400000)), 0);
  EXPECT_EQ(Tell(f), content.size() + 50);

  file.reset();
  EXPECT_EQ(family.OpenStreams(), 0);
  std::remove(path.c_str());
}

TEST(PosixFileTest, RefusesWhatItCannotReadWithAMessage) {
  const std::string directory = TempPath("dir");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  struct Case {
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {TempPath("missing"), "No such file or directory"},
      {directory, "directory"},
      {"/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StreamFamily family;
    std::string error;
    EXPECT_EQ(kxhost::PosixFile::Open(family, c.path, &error), nullptr);
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_EQ(family.OpenStreams(), 0);
  }
  rmdir(directory.c_str());
}

// ---------------------------------------------------------------------------
// Derived streams
// ---------------------------------------------------------------------------

TEST(DerivedStreamsTest, OpenDerivedBuildsTheKnownTypesOnly) {
  StreamFamily family;
  HostFilePtr root(MemoryFile::Open(family, Compress(MixedBytes(100, 2), 6)));
  const HostRangeDescriptor range{root.get(), 0, 1000};
  const HostFilterDescriptor filter{root.get(), 0, 1, {}};
  struct Case {
    uint32_t type;
    const void* descriptor;
    const char* kind;  // null: refused
  };
  const Case cases[] = {
      {HOST_DERIVED_RANGE, &range, "range"},
      {HOST_DERIVED_INFLATE, &filter, "inflate"},
      {7, &range, nullptr},
      {20, &filter, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    HostFile* derived = nullptr;
    const int32_t result = root->openDerived(&derived, c.type, c.descriptor, 1);
    if (c.kind == nullptr) {
      EXPECT_NE(result, 0);
      EXPECT_EQ(family.OpenStreams(), 1);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(kxhost::HostStream::From(derived)->kind(), c.kind);
    EXPECT_EQ(derived->close(derived), 0);
    EXPECT_EQ(family.OpenStreams(), 1);  // the root stays open
  }
}

// A stream whose every call runs out of memory, and a factory that does.
class OutOfMemoryStream final : public kxhost::HostStream {
 public:
  explicit OutOfMemoryStream(StreamFamily& family)
      : HostStream(family, "oom") {}

 protected:
  int32_t DoRead(void*, uint32_t, uint32_t*) override {
    throw std::bad_alloc();
  }
  int32_t DoSeek(int32_t, int64_t) override { throw std::bad_alloc(); }
  uint64_t DoTell() const override { throw std::bad_alloc(); }
};

// The filter calls the streams through C routines: memory that runs out
// under a call (a head, a restart point's window, a new stream) must come
// back as that call's failure, never as an exception through the filter.
TEST(HostStreamTest, MemoryRunningOutFailsTheCallWithoutAnException) {
  StreamFamily family;
  std::vector<std::string> trace;
  family.SetTrace([&](const std::string& line) { trace.push_back(line); });
  HostFile* file = (new OutOfMemoryStream(family))->file();
  uint8_t buffer[8];
  uint32_t got = 0;
  uint32_t position = 0;
  uint64_t wide = 0;
  EXPECT_NE(file->read(file, buffer, sizeof buffer, &got), 0);
  EXPECT_NE(file->seek(file, HOST_SEEK_SET, 0), 0);
  EXPECT_NE(file->tell(file, &position), 0);
  EXPECT_NE(file->seek64(file, HOST_SEEK_END, 0), 0);
  EXPECT_NE(file->tell64(file, &wide), 0);
  family.SetDerivedFactory([](StreamFamily&, uint32_t, const void*)
                               -> kxhost::HostStream* { throw std::bad_alloc(); });
  const HostRangeDescriptor range{file, 0, 4};
  HostFile* derived = nullptr;
  EXPECT_NE(file->openDerived(&derived, HOST_DERIVED_RANGE, &range, 1), 0);
  EXPECT_EQ(derived, nullptr);
  EXPECT_EQ(trace.size(), 6u);  // each call still traced, with its answer
  EXPECT_EQ(file->close(file), 0);
  EXPECT_EQ(family.OpenStreams(), 0);
}

// ---------------------------------------------------------------------------
// RangeStream
// ---------------------------------------------------------------------------

TEST(RangeStreamTest, WindowIsClampedToTheFileAndCountedFromItsStart) {
  const Bytes content = MixedBytes(1000, 3);
  struct Window {
    uint64_t start, end, length;
  };
  const Window windows[] = {
      {0, 1000, 1000}, {100, 600, 500}, {100, 5000, 900}, {999, ~0ull, 1},
      {1000, 1000, 0}, {2000, 3000, 0}, {700, 300, 0},
  };
  // Hosts with and without 64-bit positions, and one that reads short.
  struct Source {
    const char* name;
    MemoryFileOptions options;
  };
  const Source sources[] = {
      {"wide", {}},
      {"no wide slots", {.widePositions = false}},
      {"query refuses", {.queryAnswer = 1}},
      {"short reads", {.maxPerRead = 7}},
      {"claims extra", {.readQuirk = kxhost::ReadQuirk::ClaimExtra}},
  };
  for (const Source& source : sources) {
    for (const Window& w : windows) {
      SCOPED_TRACE(std::string(source.name) + " [" + std::to_string(w.start) +
                   ", " + std::to_string(w.end) + ")");
      StreamFamily family;
      HostFilePtr root(MemoryFile::Open(family, content, source.options));
      ASSERT_EQ(root->seek(root.get(), HOST_SEEK_SET, 321), 0);
      const HostRangeDescriptor descriptor{root.get(), w.start, w.end};
      HostFile* range = nullptr;
      ASSERT_EQ(root->openDerived(&range, HOST_DERIVED_RANGE, &descriptor, 1),
                0);
      // Measuring the source leaves its position where it was.
      uint32_t rootAt = 0;
      ASSERT_EQ(root->tell(root.get(), &rootAt), 0);
      EXPECT_EQ(rootAt, 321u);

      const Bytes expected = Slice(content, w.start, w.length);
      EXPECT_EQ(LengthFromEnd(range), w.length);
      SeekTo(range, 0);
      EXPECT_TRUE(SameBytes(ReadToEnd(range, {3, 64, 1000}), expected));
      SeekTo(range, w.length / 2);
      EXPECT_TRUE(
          SameBytes(ReadOnce(range, 50), Slice(expected, w.length / 2, 50)));
      SeekTo(range, w.length + 5);
      EXPECT_TRUE(ReadOnce(range, 50).empty());
      EXPECT_EQ(range->close(range), 0);
      EXPECT_EQ(family.OpenStreams(), 1);
    }
  }
}

TEST(RangeStreamTest, DrivesTheSourceThroughThePositionRoutinesItAllows) {
  struct Case {
    const char* name;
    MemoryFileOptions options;
    bool wide;
  };
  const Case cases[] = {
      {"wide", {}, true},
      {"no wide slots", {.widePositions = false}, false},
      {"query refuses", {.queryAnswer = 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root in a family of its own: the range's calls into it count.
    StreamFamily rootFamily;
    StreamFamily streams;
    HostFilePtr root(
        MemoryFile::Open(rootFamily, MixedBytes(500, 4), c.options));
    const HostRangeDescriptor descriptor{root.get(), 10, 500};
    kxhost::HostStream* range =
        kxhost::MakeDerivedStream(streams, HOST_DERIVED_RANGE, &descriptor);
    ASSERT_NE(range, nullptr);
    HostFile* f = range->file();
    EXPECT_EQ(LengthFromEnd(f), 490u);
    SeekTo(f, 100);
    EXPECT_EQ(ReadOnce(f, 10).size(), 10u);
    const uint64_t wideCalls =
        rootFamily.Calls(FileOp::Seek64) + rootFamily.Calls(FileOp::Tell64);
    const uint64_t narrowCalls =
        rootFamily.Calls(FileOp::Seek) + rootFamily.Calls(FileOp::Tell);
    EXPECT_EQ(wideCalls > 0, c.wide);
    EXPECT_EQ(narrowCalls > 0, !c.wide);
    EXPECT_EQ(f->close(f), 0);
  }
}

// ---------------------------------------------------------------------------
// InflateStream
// ---------------------------------------------------------------------------

struct Body {
  const char* name;
  Bytes content;
  int level;
};

std::vector<Body> Bodies() {
  return {
      {"empty", {}, 6},
      {"tiny", {'h', 'e', 'l', 'l', 'o'}, 6},
      {"mixed 3 MB", MixedBytes(3 << 20, 5), 6},
      {"mixed 2 MB, fastest", MixedBytes(2 << 20, 6), 1},
      {"stored blocks", MixedBytes(1 << 20, 7), 0},
      {"zeros 8 MB", Bytes(8 << 20, 0), 9},
  };
}

// Each inflater alone, with no head kept: the cache and the restart points
// are what reaches positions.
struct Inflater {
  const char* name;
  bool fast;
};

class InflateStreamTest : public testing::TestWithParam<Inflater> {
 protected:
  void SetUp() override { gChainInflater = {GetParam().fast, 0}; }
  void TearDown() override { gChainInflater = {}; }
};

INSTANTIATE_TEST_SUITE_P(Inflaters, InflateStreamTest,
                         testing::Values(Inflater{"zlib", false},
                                         Inflater{"fast", true}),
                         [](const testing::TestParamInfo<Inflater>& param) {
                           return std::string(param.param.name);
                         });

TEST_P(InflateStreamTest, ReadsInOrderInOddChunks) {
  for (const Body& body : Bodies()) {
    SCOPED_TRACE(body.name);
    DerivedChain chain(Compress(body.content, body.level), 0);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    const Bytes got = ReadToEnd(f, kOddChunks);
    EXPECT_TRUE(SameBytes(got, body.content));
    EXPECT_EQ(Tell(f), body.content.size());
    EXPECT_TRUE(ReadOnce(f, 100).empty());
    EXPECT_EQ(LengthFromEnd(f), body.content.size());
  }
}

TEST_P(InflateStreamTest, LengthFromTheEndThenBackAsTheFilterReads) {
  for (const Body& body : Bodies()) {
    SCOPED_TRACE(body.name);
    DerivedChain chain(Compress(body.content, body.level), 4096);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    SeekTo(f, 0);
    EXPECT_TRUE(SameBytes(ReadOnce(f, 2048), Slice(body.content, 0, 2048)));
    EXPECT_EQ(LengthFromEnd(f), body.content.size());
    EXPECT_EQ(Tell(f), body.content.size());
    // The filter returns to just past the header and reads on in its
    // buffer's steps.
    SeekTo(f, 21);
    Bytes rest = ReadToEnd(f, {2048});
    EXPECT_TRUE(SameBytes(rest, Slice(body.content, 21, body.content.size())));
    // From the end, backwards.
    if (body.content.size() >= 1000) {
      ASSERT_EQ(f->seek(f, HOST_SEEK_END, static_cast<uint32_t>(-1000)), 0);
      EXPECT_TRUE(
          SameBytes(ReadOnce(f, 5000),
                    Slice(body.content, body.content.size() - 1000, 1000)));
    }
    EXPECT_NE(f->seek64(f, HOST_SEEK_END,
                        static_cast<uint64_t>(
                            -static_cast<int64_t>(body.content.size() + 1))),
              0);
  }
}

TEST_P(InflateStreamTest, SeeksAnywhereWithManyRestartPoints) {
  const Bytes content = MixedBytes(3 << 20, 8);
  const Bytes compressed = Compress(content, 6);
  // Points are found while seeking about, or all at once by the length.
  for (const bool lengthFirst : {false, true}) {
    SCOPED_TRACE(lengthFirst ? "length first" : "length never asked");
    DerivedChain chain(compressed, 4096);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    if (lengthFirst) {
      EXPECT_EQ(LengthFromEnd(f), content.size());
    }
    ReadAtRandom(f, content, 400, lengthFirst ? 9 : 10);
    // A 4 KiB span over 3 MB needs more points than are kept: the span
    // doubled instead.
    EXPECT_LE(chain.inflater().restartPoints(),
              InflateStream::kMaxRestartPoints);
    EXPECT_GT(chain.inflater().restartPoints(),
              InflateStream::kMaxRestartPoints / 4);
    EXPECT_GT(chain.inflater().span(), 4096u);
  }
}

TEST_P(InflateStreamTest, StepsBackWithinTheCacheReadNothingMore) {
  const Bytes content = MixedBytes(3 << 20, 11);
  const Bytes compressed = Compress(content, 6);
  constexpr uint32_t kReadTo = 600 << 10;
  // Small reads are served from the cache; a large one is inflated into
  // the caller's buffer and must leave its tail in the cache all the same.
  struct Reading {
    const char* name;
    uint32_t step;
  };
  const Reading readings[] = {{"in the filter's steps", 2048},
                              {"in one large read", kReadTo}};
  struct Step {
    const char* name;
    uint64_t back;  // from kReadTo
  };
  const Step steps[] = {
      {"one byte", 1},
      {"the last small read", 2048},
      {"a few reads", 20000},
      // The cache also holds what was inflated ahead of the reads.
      {"half the cache", InflateStream::kCacheBytes / 2},
  };
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.name);
    DerivedChain chain(compressed, 0);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    for (uint64_t at = 0; at < kReadTo; at += reading.step) {
      ASSERT_EQ(ReadOnce(f, reading.step).size(), reading.step);
    }
    const uint64_t rootReads = chain.rootReads();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      SeekTo(f, kReadTo - step.back);
      EXPECT_TRUE(SameBytes(ReadOnce(f, 2048),
                            Slice(content, kReadTo - step.back, 2048)));
      EXPECT_EQ(chain.rootReads(), rootReads);
    }
    // Behind the cache the stream must inflate again, which the counts see.
    SeekTo(f, 1000);
    EXPECT_TRUE(SameBytes(ReadOnce(f, 2048), Slice(content, 1000, 2048)));
    EXPECT_GT(chain.rootReads(), rootReads);
  }
}

TEST_P(InflateStreamTest, FarSeeksInflateFromANearbyPoint) {
  const Bytes content = MixedBytes(4 << 20, 12);
  const Bytes compressed = Compress(content, 6);
  DerivedChain chain(compressed, 16384);
  HostFile* f = chain.stream();
  ASSERT_NE(f, nullptr);
  const uint64_t readsBefore = chain.rootReads();
  ASSERT_EQ(LengthFromEnd(f), content.size());
  const uint64_t readsForAll = chain.rootReads() - readsBefore;
  ASSERT_GT(readsForAll, 8u);
  struct Jump {
    const char* name;
    uint64_t from, to;
  };
  const Jump jumps[] = {
      {"back from the end", content.size(), content.size() - 300000},
      {"back to the middle", content.size() - 300000, 2 << 20},
      {"far ahead", 5000, (4 << 20) - 100000},
  };
  for (const Jump& jump : jumps) {
    SCOPED_TRACE(jump.name);
    SeekTo(f, jump.from);
    ReadOnce(f, 2048);
    const uint64_t reads = chain.rootReads();
    SeekTo(f, jump.to);
    EXPECT_TRUE(SameBytes(ReadOnce(f, 2048), Slice(content, jump.to, 2048)));
    // Far less than inflating from the start would take.
    EXPECT_LE(chain.rootReads() - reads, readsForAll / 4);
  }
}

TEST_P(InflateStreamTest, DamagedStreamsEndAtTheLastGoodByte) {
  const Bytes content = MixedBytes(1 << 20, 13);
  const Bytes good = Compress(content, 6);
  auto changed = [&](const std::function<void(Bytes&)>& change) {
    Bytes bytes = good;
    change(bytes);
    return bytes;
  };
  // What zlib makes of the bytes: all of content, some bytes, or none.
  enum class Outcome { Whole, Part, Nothing };
  struct Case {
    const char* name;
    Bytes compressed;
    Outcome outcome;
  };
  const Case cases[] = {
      {"cut in half", Slice(good, 0, good.size() / 2), Outcome::Part},
      {"check value cut", Slice(good, 0, good.size() - 2), Outcome::Whole},
      {"check value wrong", changed([](Bytes& b) { b.back() ^= 1; }),
       Outcome::Whole},
      {"bytes after the end",
       changed([](Bytes& b) { b.insert(b.end(), 5000, 0xA5); }),
       Outcome::Whole},
      {"damage in the middle", changed([](Bytes& b) {
         for (size_t i = b.size() / 3; i < b.size() / 3 + 64; ++i) b[i] ^= 0x5A;
       }),
       Outcome::Part},
      {"header only", Slice(good, 0, 2), Outcome::Nothing},
      {"one byte", Slice(good, 0, 1), Outcome::Nothing},
      {"nothing", {}, Outcome::Nothing},
      {"bad header", changed([](Bytes& b) { b[0] = 0; }), Outcome::Nothing},
      {"wants a dictionary", changed([](Bytes& b) {
         // The header's dictionary flag, and its check bits made right.
         b[1] = static_cast<uint8_t>((b[1] | 0x20) & ~0x1F);
         b[1] =
             static_cast<uint8_t>(b[1] + (31 - (b[0] * 256 + b[1]) % 31) % 31);
       }),
       Outcome::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = InflateInOnePass(c.compressed);
    switch (c.outcome) {
      case Outcome::Whole:
        ASSERT_TRUE(SameBytes(expected, content));
        break;
      case Outcome::Part:
        // Damage may inflate to wrong bytes for a while before zlib sees it.
        ASSERT_GT(expected.size(), 0u);
        ASSERT_FALSE(expected == content);
        break;
      case Outcome::Nothing:
        ASSERT_TRUE(expected.empty());
        break;
    }
    // Read in order into the damage first, and from the length first.
    for (const bool lengthFirst : {false, true}) {
      SCOPED_TRACE(lengthFirst ? "length first" : "read first");
      DerivedChain chain(c.compressed, 4096);
      HostFile* f = chain.stream();
      ASSERT_NE(f, nullptr);
      if (lengthFirst) {
        EXPECT_EQ(LengthFromEnd(f), expected.size());
      }
      SeekTo(f, 0);
      EXPECT_TRUE(SameBytes(ReadToEnd(f, {3000, 70000}), expected));
      EXPECT_EQ(Tell(f), expected.size());
      for (int again = 0; again < 3; ++again) {
        EXPECT_TRUE(ReadOnce(f, 4096).empty());
      }
      EXPECT_EQ(LengthFromEnd(f), expected.size());
      ReadAtRandom(f, expected, 60, 14);
    }
  }
}

TEST_P(InflateStreamTest, SourcesThatReadShortOrNarrowStillInflate) {
  const Bytes content = MixedBytes(1 << 20, 15);
  const Bytes compressed = Compress(content, 6);
  const MemoryFileOptions options[] = {
      {.maxPerRead = 1000},
      {.widePositions = false},
      {.readQuirk = kxhost::ReadQuirk::ClaimExtra},
  };
  for (const MemoryFileOptions& option : options) {
    DerivedChain chain(compressed, 8192, option);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LengthFromEnd(f), content.size());
    ReadAtRandom(f, content, 60, 16);
  }
}

// ---------------------------------------------------------------------------
// The fast inflater against zlib, and the head
// ---------------------------------------------------------------------------

// Streams intact and damaged in every way the filter may meet: the fast
// inflater must deliver exactly what zlib delivers, however it is read.
TEST(InflateFastTest, DeliversWhatZlibDeliversOnIntactAndDamagedStreams) {
  const Bytes content = MixedBytes(3 << 20, 21);
  const Bytes good = Compress(content, 6);
  const Bytes stored = Compress(MixedBytes(300000, 22), 0);
  auto changed = [](Bytes bytes, const std::function<void(Bytes&)>& change) {
    change(bytes);
    return bytes;
  };
  auto flipped = [&](double at, size_t count) {
    return changed(good, [at, count](Bytes& b) {
      const auto from = static_cast<size_t>(static_cast<double>(b.size()) * at);
      for (size_t i = from; i < from + count && i < b.size(); ++i) b[i] ^= 0x5A;
    });
  };
  struct Case {
    const char* name;
    Bytes compressed;
  };
  const Case cases[] = {
      {"intact", good},
      {"intact, stored blocks", stored},
      {"intact, zeros", Compress(Bytes(5 << 20, 0), 9)},
      {"cut at a tenth", Slice(good, 0, good.size() / 10)},
      {"cut in half", Slice(good, 0, good.size() / 2)},
      {"check value cut", Slice(good, 0, good.size() - 2)},
      {"last byte missing", Slice(good, 0, good.size() - 1)},
      {"check value wrong", changed(good, [](Bytes& b) { b.back() ^= 1; })},
      {"bytes after the end",
       changed(good, [](Bytes& b) { b.insert(b.end(), 5000, 0xA5); })},
      {"damage near the start", flipped(0.01, 64)},
      {"damage in the middle", flipped(0.4, 64)},
      {"one byte damaged late", flipped(0.9, 1)},
      {"stored length damaged", changed(stored, [](Bytes& b) { b[4] ^= 0x01; })},
      {"bad header", changed(good, [](Bytes& b) { b[0] = 0; })},
      {"wants a dictionary", changed(good, [](Bytes& b) {
         b[1] = static_cast<uint8_t>((b[1] | 0x20) & ~0x1F);
         b[1] =
             static_cast<uint8_t>(b[1] + (31 - (b[0] * 256 + b[1]) % 31) % 31);
       })},
      {"header only", Slice(good, 0, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = InflateInOnePass(c.compressed);
    for (const uint64_t keep : {uint64_t{0}, uint64_t{1} << 20, UINT64_MAX}) {
      SCOPED_TRACE("head of " + std::to_string(keep));
      gChainInflater = {true, keep};
      for (const bool lengthFirst : {true, false}) {
        DerivedChain chain(c.compressed, 65536);
        HostFile* f = chain.stream();
        ASSERT_NE(f, nullptr);
        if (lengthFirst) {
          // As the filter: a little of the start, then the length.
          SeekTo(f, 0);
          EXPECT_TRUE(SameBytes(ReadOnce(f, 21), Slice(expected, 0, 21)));
          EXPECT_EQ(LengthFromEnd(f), expected.size());
          SeekTo(f, 21);
          EXPECT_TRUE(SameBytes(ReadToEnd(f, {2048}),
                                Slice(expected, 21, expected.size())));
        } else {
          EXPECT_TRUE(SameBytes(ReadToEnd(f, kOddChunks), expected));
          EXPECT_EQ(LengthFromEnd(f), expected.size());
        }
        ReadAtRandom(f, expected, 40, 23);
        if (InflateStream::FastAvailable() &&
            std::string(c.name).rfind("intact", 0) == 0) {
          EXPECT_TRUE(chain.inflater().inflatingFast());
        }
      }
    }
    gChainInflater = {};
  }
}

// A stream no longer than the head is inflated once: after the length,
// reading it again anywhere asks nothing more of the source. A longer one
// keeps its first keepBytes and no more, and only what lies beyond them is
// inflated again.
TEST(InflateHeadTest, ReadingAgainAfterTheLengthCostsOnlyWhatLiesPastTheHead) {
  const Bytes content = MixedBytes(4 << 20, 24);
  const Bytes compressed = Compress(content, 6);
  struct Case {
    const char* name;
    bool fast;
    uint64_t keep;
  };
  const Case cases[] = {
      {"zlib, whole", false, UINT64_MAX},
      {"fast, whole", true, UINT64_MAX},
      {"zlib, 1 MiB head", false, 1 << 20},
      {"fast, 1 MiB head", true, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gChainInflater = {c.fast, c.keep};
    DerivedChain chain(compressed, 0);
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(SameBytes(ReadOnce(f, 21), Slice(content, 0, 21)));
    ASSERT_EQ(LengthFromEnd(f), content.size());
    const uint64_t head = std::min<uint64_t>(
        content.size(),
        c.keep == UINT64_MAX ? InflateStream::kDefaultKeepBytes : c.keep);
    EXPECT_EQ(chain.inflater().headBytes(), head);
    const uint64_t reads = chain.rootReads();
    SeekTo(f, 21);
    // The head alone, then on past it.
    EXPECT_TRUE(SameBytes(ReadOnce(f, static_cast<uint32_t>(head - 21)),
                          Slice(content, 21, head - 21)));
    EXPECT_EQ(chain.rootReads(), reads);
    EXPECT_TRUE(SameBytes(ReadToEnd(f, {2048}),
                          Slice(content, head, content.size())));
    if (head == content.size()) {
      ReadAtRandom(f, content, 100, 25);
      EXPECT_EQ(chain.rootReads(), reads);
    } else {
      EXPECT_GT(chain.rootReads(), reads);
      SeekTo(f, 0);
      EXPECT_TRUE(SameBytes(ReadToEnd(f, {65536}), content));
    }
  }
  gChainInflater = {};
}

// A stream closed with all of its output in the head hands the head over
// (for the host's script pass); one whose head holds less, or that never
// reached its end, frees it as before.
TEST(InflateHeadTest, HandsOverTheWholeOutputOnCloseOnly) {
  const Bytes content = MixedBytes(3 << 20, 31);
  const Bytes compressed = Compress(content, 6);
  struct Case {
    const char* name;
    bool fast;
    uint64_t keep;
    bool toTheEnd;
    bool handed;
  };
  const Case cases[] = {
      {"zlib, whole", false, UINT64_MAX, true, true},
      {"fast, whole", true, UINT64_MAX, true, true},
      {"fast, 1 MiB head", true, 1 << 20, true, false},
      {"fast, not read to the end", true, UINT64_MAX, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFamily family;
    family.inflateFast = c.fast;
    family.inflateKeepBytes = c.keep;
    HostFilePtr source(MemoryFile::Open(family, compressed));
    kxhost::InflateSettings settings;
    settings.fast = c.fast;
    settings.keepBytes = c.keep;
    InflateStream* stream = InflateStream::Open(family, source.get(), settings);
    ASSERT_NE(stream, nullptr);
    kxhost::InflatedBytes kept;
    stream->HandOverOnClose(&kept);
    HostFile* f = stream->file();
    if (c.toTheEnd) {
      ASSERT_EQ(LengthFromEnd(f), content.size());
    } else {
      ReadOnce(f, 4096);
    }
    EXPECT_EQ(f->close(f), 0);
    if (c.handed) {
      ASSERT_EQ(kept.size, content.size());
      EXPECT_TRUE(SameBytes(Bytes(kept.bytes.get(), kept.bytes.get() + kept.size),
                            content));
    } else {
      EXPECT_EQ(kept.bytes, nullptr);
      EXPECT_EQ(kept.size, 0u);
    }
  }
}

// ---------------------------------------------------------------------------
// A movie of hundreds of MB, in bounded memory. Slow: run with
// KX_LARGE_TESTS=1, alone (--gtest_filter=*Large*) for a true peak figure.
// ---------------------------------------------------------------------------

// 4 KiB pages of one random pattern, each stamped with its number: highly
// compressible, yet a byte read from the wrong place shows.
class PagedContent {
 public:
  static constexpr uint64_t kPage = 4096;

  PagedContent() : pattern_(MixedBytes(kPage, 17)) {}

  void Fill(uint64_t position, uint8_t* out, size_t count) const {
    for (size_t i = 0; i < count;) {
      const uint64_t at = position + i;
      const uint64_t inPage = at % kPage;
      const size_t run = std::min<size_t>(count - i, kPage - inPage);
      std::memcpy(out + i, pattern_.data() + inPage, run);
      const uint64_t page = at / kPage;
      for (uint64_t k = inPage; k < 8 && k < inPage + run; ++k) {
        out[i + (k - inPage)] = static_cast<uint8_t>(page >> (8 * k));
      }
      i += run;
    }
  }

 private:
  Bytes pattern_;
};

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak resident size since the last ResetPeak, from /proc; -1 when the
// kernel does not tell.
long HighWaterKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// Writes the zlib stream of size bytes of content to path, a stretch at a
// time, never holding either whole. Answers the compressed size.
uint64_t WriteCompressed(const std::string& path, const PagedContent& content,
                         uint64_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  const char header[DerivedChain::kHeaderBytes] = {'C', 'W', 'S', 10};
  std::fwrite(header, 1, sizeof header, out);
  z_stream zlib{};
  EXPECT_EQ(deflateInit(&zlib, 6), Z_OK);
  Bytes plain(1 << 20);
  Bytes packed(1 << 20);
  uint64_t done = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const size_t count =
        static_cast<size_t>(std::min<uint64_t>(plain.size(), size - done));
    content.Fill(done, plain.data(), count);
    done += count;
    zlib.next_in = plain.data();
    zlib.avail_in = static_cast<uInt>(count);
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      zlib.next_out = packed.data();
      zlib.avail_out = static_cast<uInt>(packed.size());
      status = deflate(&zlib, flush);
      std::fwrite(packed.data(), 1, packed.size() - zlib.avail_out, out);
    } while (zlib.avail_out == 0);
  }
  const uint64_t written = zlib.total_out;
  deflateEnd(&zlib);
  std::fclose(out);
  return written;
}

TEST(InflateStreamLargeTest, ReadsHundredsOfMegabytesInBoundedMemory) {
  const char* enabled = std::getenv("KX_LARGE_TESTS");
  if (enabled == nullptr || std::string(enabled) != "1") {
    GTEST_SKIP() << "set KX_LARGE_TESTS=1 to run";
  }
  constexpr uint64_t kSize = uint64_t{300} << 20;
  const PagedContent content;
  const std::string path = TempPath("large.swf");
  const uint64_t compressedSize = WriteCompressed(path, content, kSize);

  // The test's own buffers, touched before the measure starts.
  Bytes got(4 << 20);
  Bytes expected(got.size());
  const long peakBefore = PeakRssKiB();
  const bool highWaterReset = ResetPeak();
  {
    DerivedChain chain(0, [&](StreamFamily& family) {
      std::string error;
      HostFile* file = kxhost::PosixFile::Open(family, path, &error);
      EXPECT_NE(file, nullptr) << error;
      return file;
    });
    HostFile* f = chain.stream();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(LengthFromEnd(f), kSize);

    // In order, in the filter's default steps and in large ones.
    SeekTo(f, 0);
    uint64_t at = 0;
    for (int i = 0; at < kSize; ++i) {
      const uint32_t step = i % 2 == 0 ? 2048 : (3 << 20) + 11;
      uint32_t count = 0;
      ASSERT_EQ(f->read(f, got.data(), step, &count), 0);
      ASSERT_EQ(count, std::min<uint64_t>(step, kSize - at));
      content.Fill(at, expected.data(), count);
      ASSERT_EQ(std::memcmp(got.data(), expected.data(), count), 0)
          << "at " << at;
      at += count;
    }
    EXPECT_TRUE(ReadOnce(f, 10).empty());

    // Anywhere, backwards and forwards.
    std::mt19937_64 random(18);
    for (int i = 0; i < 40; ++i) {
      const uint64_t position = random() % kSize;
      SeekTo(f, position);
      const Bytes part = ReadOnce(f, 100000);
      ASSERT_EQ(part.size(), std::min<uint64_t>(100000, kSize - position));
      content.Fill(position, expected.data(), part.size());
      ASSERT_EQ(std::memcmp(part.data(), expected.data(), part.size()), 0)
          << "at " << position;
    }
    EXPECT_LE(chain.inflater().restartPoints(),
              InflateStream::kMaxRestartPoints);
    std::cout << "[ large    ] " << (kSize >> 20) << " MiB inflated from "
              << compressedSize / 1024 << " KiB; restart points "
              << chain.inflater().restartPoints() << ", span "
              << (chain.inflater().span() >> 10) << " KiB\n";
  }
  const long peakAfter = PeakRssKiB();
  const long highWater = highWaterReset ? HighWaterKiB() : -1;
  std::cout << "[ large    ] ru_maxrss before " << peakBefore << " KiB, after "
            << peakAfter << " KiB; VmHWM while reading " << highWater
            << " KiB\n";
  // The stream's head, points and cache take some 40 MiB; a stream that
  // kept what it inflated would take 300.
  constexpr long kBoundKiB =
      static_cast<long>(InflateStream::kDefaultKeepBytes >> 10) + (32L << 10);
  EXPECT_LT(peakAfter - peakBefore, kBoundKiB);
  if (highWater > 0) {
    EXPECT_LT(highWater, peakBefore + kBoundKiB);
  }
  std::remove(path.c_str());
}

}  // namespace

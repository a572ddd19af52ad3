// lzma_spool_test.cpp: the LZMA stream and the spool, driven through their
// HostFile slots as the filter drives them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kxhost/lzma_movie.h"
#include "kxhost/lzma_stream.h"
#include "kxhost/memory_file.h"
#include "kxhost/spool_file.h"
#include "support/case_name.h"

namespace {

using kxhost::HostFilePtr;
using kxhost::LzmaStream;
using kxhost::StreamFamily;
using Bytes = std::vector<uint8_t>;

// A plain movie header and a body that compresses somewhat: random runs
// and copies of earlier stretches.
Bytes PlainMovie(size_t bodySize, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes movie = {'F', 'W', 'S', 13};
  const auto length = static_cast<uint32_t>(bodySize + 8);
  for (int i = 0; i < 4; ++i)
    movie.push_back(static_cast<uint8_t>(length >> (8 * i)));
  while (movie.size() < length) {
    const size_t run = 1 + random() % 200;
    if (movie.size() < 64 || random() % 3 == 0) {
      for (size_t i = 0; i < run; ++i)
        movie.push_back(static_cast<uint8_t>(random()));
    } else {
      const size_t from = movie.size() - 1 -
                          random() % std::min<size_t>(movie.size() - 8, 60000);
      for (size_t i = 0; i < run; ++i) movie.push_back(movie[from + i]);
    }
  }
  movie.resize(length);
  return movie;
}

Bytes ReadAt(HostFile* f, uint64_t at, uint32_t count) {
  Bytes out(count);
  uint32_t got = 0;
  EXPECT_EQ(f->seek64(f, HOST_SEEK_SET, at), 0);
  EXPECT_EQ(f->read(f, out.data(), count, &got), 0);
  out.resize(got);
  return out;
}

// Every position, however it is reached (in order, after the length, a
// step back behind the cache, a jump ahead), reads what the plain movie
// holds there; with no head at all, steps back decode again from the
// start.
TEST(LzmaStream, ReadsThePlainMovieFromAnyPositionInAnyOrder) {
  const Bytes plain = PlainMovie(3u << 19, 7);
  const Bytes packed = kxhost::PackLzmaMovie(plain, 1);
  for (const uint64_t keep :
       {uint64_t{0}, uint64_t{1} << 20, uint64_t{32} << 20}) {
    SCOPED_TRACE("head of " + std::to_string(keep) + " bytes");
    StreamFamily family;
    HostFilePtr source(kxhost::MemoryFile::Open(family, packed));
    std::string error;
    kxhost::LzmaStreamSettings settings;
    settings.keepBytes = keep;
    LzmaStream* stream =
        LzmaStream::Open(family, source.get(), &error, settings);
    ASSERT_NE(stream, nullptr) << error;
    HostFilePtr file(stream->file());
    HostFile* f = file.get();

    // The header as the filter expects it, then the length.
    EXPECT_EQ(ReadAt(f, 0, 8), Bytes(plain.begin(), plain.begin() + 8));
    ASSERT_EQ(f->seek64(f, HOST_SEEK_END, 0), 0);
    uint64_t length = 0;
    ASSERT_EQ(f->tell64(f, &length), 0);
    EXPECT_EQ(length, plain.size());
    EXPECT_TRUE(stream->problem().empty()) << stream->problem();

    // In order, in odd chunks, from the start.
    Bytes whole;
    ASSERT_EQ(f->seek64(f, HOST_SEEK_SET, 0), 0);
    for (uint32_t chunk = 1;; chunk = chunk * 3 + 7) {
      Bytes part(chunk % 100000 + 1);
      uint32_t got = 0;
      ASSERT_EQ(
          f->read(f, part.data(), static_cast<uint32_t>(part.size()), &got), 0);
      if (got == 0) break;
      whole.insert(whole.end(), part.begin(), part.begin() + got);
    }
    EXPECT_TRUE(whole == plain);

    // Jumps about.
    std::mt19937 random(11);
    for (int i = 0; i < 24; ++i) {
      const uint64_t at = random() % (plain.size() + 100);
      const Bytes got = ReadAt(f, at, 3000);
      const size_t want =
          at >= plain.size() ? 0 : std::min<size_t>(3000, plain.size() - at);
      ASSERT_EQ(got.size(), want) << "at " << at;
      EXPECT_TRUE(std::equal(got.begin(), got.end(),
                             plain.begin() + static_cast<long>(at)))
          << "at " << at;
    }
    if (keep == 0) {
      EXPECT_GT(stream->restarts(), 0u);
    } else if (keep >= plain.size()) {
      EXPECT_EQ(stream->restarts(), 0u);
    }
  }
}

struct LzmaDamage {
  const char* what;
  std::function<void(Bytes&)> damage;
  const char* problem;  // said by Open when it refuses, else by problem()
  bool refused;
};

class LzmaStreamDamage : public testing::TestWithParam<LzmaDamage> {};

TEST_P(LzmaStreamDamage, EndsWhereTheDataStopsAndSaysWhy) {
  const Bytes plain = PlainMovie(200000, 3);
  Bytes packed = kxhost::PackLzmaMovie(plain);
  GetParam().damage(packed);
  StreamFamily family;
  HostFilePtr source(kxhost::MemoryFile::Open(family, packed));
  std::string error;
  LzmaStream* stream = LzmaStream::Open(family, source.get(), &error);
  if (GetParam().refused) {
    EXPECT_EQ(stream, nullptr);
    EXPECT_NE(error.find(GetParam().problem), std::string::npos) << error;
    return;
  }
  ASSERT_NE(stream, nullptr) << error;
  HostFilePtr file(stream->file());
  HostFile* f = file.get();
  ASSERT_EQ(f->seek64(f, HOST_SEEK_END, 0), 0);
  uint64_t length = 0;
  ASSERT_EQ(f->tell64(f, &length), 0);
  EXPECT_LT(length, plain.size());
  EXPECT_NE(stream->problem().find(GetParam().problem), std::string::npos)
      << stream->problem();
  // What came before a cut is the plain movie's. (Damaged LZMA data has
  // no check: it may decode to other bytes for a while first.)
  if (GetParam().refused || std::string(GetParam().problem) != "ends early")
    return;
  const Bytes got = ReadAt(f, 8, static_cast<uint32_t>(length - 8));
  EXPECT_EQ(got.size(), length - 8);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + 8));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LzmaStreamDamage,
    testing::Values(
        LzmaDamage{"cut", [](Bytes& b) { b.resize(b.size() / 2); },
                   "ends early", false},
        // CompressedLength is all the stream reads, whatever follows.
        LzmaDamage{"compressed length short",
                   [](Bytes& b) {
                     const auto length =
                         static_cast<uint32_t>((b.size() - 17) / 3);
                     for (int i = 0; i < 4; ++i)
                       b[8 + i] = static_cast<uint8_t>(length >> (8 * i));
                   },
                   "ends early", false},
        LzmaDamage{"damaged data",
                   [](Bytes& b) {
                     for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i)
                       b[i] ^= 0x5A;
                   },
                   "LZMA data", false},
        LzmaDamage{"bad properties", [](Bytes& b) { b[12] = 0xFF; },
                   "properties are not valid", true},
        // A dictionary of 4 GiB: refused rather than allocated.
        LzmaDamage{"huge dictionary",
                   [](Bytes& b) { b[13] = b[14] = b[15] = b[16] = 0xFF; },
                   "more decoder memory", true},
        LzmaDamage{"cut header", [](Bytes& b) { b.resize(12); },
                   "header is cut off", true}),
    kxtest::NameFromWhat());

// --- the spool -------------------------------------------------------------

Bytes ReadWhole(HostFile* f) {
  Bytes whole;
  EXPECT_EQ(f->seek64(f, HOST_SEEK_SET, 0), 0);
  uint8_t chunk[4096];
  for (;;) {
    uint32_t got = 0;
    EXPECT_EQ(f->read(f, chunk, sizeof chunk, &got), 0);
    if (got == 0) break;
    whole.insert(whole.end(), chunk, chunk + got);
  }
  return whole;
}

// Below its bound and past it (where the bytes move to an unlinked file),
// a spool hands out what was fed, through ReadAt and through its files,
// and leaves no file behind.
TEST(Spool, KeepsWhatArrivesInMemoryThenInAnUnlinkedFile) {
  const Bytes content = PlainMovie(300000, 5);
  char folder[] = "/tmp/kx_spool_test.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  for (const uint64_t bound : {uint64_t{1} << 20, uint64_t{1000}}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    kxhost::Spool spool(bound, folder);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The writer runs beside the reader: a pipe holds 64 KiB at most.
    std::thread writer([&] {
      size_t done = 0;
      while (done < content.size()) {
        const size_t n = std::min<size_t>(7777, content.size() - done);
        const ssize_t wrote = ::write(pipeEnds[1], content.data() + done, n);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
      }
      ::close(pipeEnds[1]);
    });
    std::string error;
    EXPECT_TRUE(spool.AppendFrom(pipeEnds[0], &error)) << error;
    writer.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(spool.size(), content.size());
    EXPECT_EQ(spool.inMemory(), bound > content.size());

    Bytes some(5000);
    ASSERT_EQ(spool.ReadAt(123456, some.data(), some.size()), 5000);
    EXPECT_TRUE(std::equal(some.begin(), some.end(), content.begin() + 123456));
    EXPECT_EQ(spool.ReadAt(content.size(), some.data(), 10), 0);

    StreamFamily family;
    HostFilePtr first(spool.OpenFile(family));
    HostFilePtr second(spool.OpenFile(family));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(ReadWhole(first.get()) == content);
    EXPECT_TRUE(ReadWhole(second.get()) == content);
  }
  EXPECT_EQ(::rmdir(folder), 0) << "the spool left a file behind";
}

TEST(Spool, StopsAtItsLimitAndSaysSo) {
  kxhost::Spool spool(64);
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  std::string error;
  bool truncated = false;
  EXPECT_TRUE(spool.AppendFrom(zero, &error, 100000, &truncated)) << error;
  ::close(zero);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(spool.size(), 100000u);
}

TEST(Spool, SaysWhyWhenTheTemporaryFileCannotBeMade) {
  kxhost::Spool spool(4, "/no/such/folder");
  std::string error;
  EXPECT_TRUE(spool.Append("abc", 3, &error));
  EXPECT_FALSE(spool.Append("defg", 4, &error));
  EXPECT_NE(error.find("cannot make a temporary file in /no/such/folder"),
            std::string::npos)
      << error;
}

}  // namespace

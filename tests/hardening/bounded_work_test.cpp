// Bounded work: whatever a movie announces, the filter asks its host for
// no more than WorkBound (work_bound.h) allows: file calls and bytes,
// memory calls and bytes, all linear in the length of the stream. Every
// fixture and every crafted worst case is read in every container, once
// unbroken, once with a stop at every honoured break and once more with a
// SaveRecord round trip at each stop; then again through a 1 KiB buffer
// and a host that delivers a few bytes per read. (The truncation sweep
// checks the same bound on every prefix.)
#include <gtest/gtest.h>

#include "crafted.h"
#include "host_run.h"

namespace kxhard {
namespace {

struct Reading {
  const char* name;
  bool stops;
  bool saveRestore;
  uint32_t extensions = 0;
};
constexpr Reading kReadings[] = {
    {"unbroken", false, false},
    {"stops", true, false},
    {"stops with save and restore", true, true},
    {"extensions, stops with save and restore", true, true, KX_SWF_EXT_KNOWN},
};

HostPlan PlanFor(const Reading& reading) {
  HostPlan plan;
  plan.extensions = reading.extensions;
  if (reading.stops) plan.breaks = kxhost::Transcript::StopAtEveryBreak();
  plan.saveRestoreAtStops = reading.saveRestore;
  return plan;
}

void ExpectBounded(const Prepared& prepared, const HostRun& run,
                   const std::string& where) {
  const std::string over = OverBound(run.usage, BoundOf(prepared, run));
  EXPECT_TRUE(over.empty()) << where << ": " << over;
  EXPECT_EQ(run.outcome.stage, kxhost::DocumentOutcome::Stage::Done) << where;
  // Every read that stops has gone on by a byte at least.
  EXPECT_LE(run.outcome.reads, prepared.streamBytes + 2) << where;
  EXPECT_EQ(run.liveBlocks, 0u) << where;
  EXPECT_EQ(run.streamsOpenAfter, 1) << where;
}

std::vector<Fixture> AllCases() {
  std::vector<Fixture> cases = Fixtures();
  for (Fixture& crafted : CraftedCases()) cases.push_back(std::move(crafted));
  return cases;
}

TEST(BoundedWork, FixturesAndWorstCasesInEveryContainerAndReading) {
  for (const Fixture& movie : AllCases()) {
    for (Container container : kContainers) {
      const Prepared prepared = Prepare(movie.movie, container);
      for (const Reading& reading : kReadings) {
        const HostRun run = RunDocument(prepared, PlanFor(reading));
        const std::string where =
            movie.name + " " + ContainerName(container) + " " + reading.name;
        ExpectBounded(prepared, run, where);
        // The LZMA stream is the plain movie to the filter: the same calls.
        if (container == Container::Lzma && movie.movie.size() >= 8) {
          const HostRun plain = RunDocument(
              Prepare(movie.movie, Container::Plain), PlanFor(reading));
          EXPECT_EQ(run.text, plain.text) << where;
        }
      }
    }
  }
}

TEST(BoundedWork, SmallBuffersAndShortReads) {
  struct Host {
    const char* name;
    uint32_t bufferKiB;  // option 112; 0 unset
    uint32_t maxPerRead;
  };
  const Host hosts[] = {
      {"1 KiB buffer", 1, 0xFFFFFFFFu},
      {"7 bytes per read", 0, 7},
      {"1 byte per read, 1 KiB buffer", 1, 1},
  };
  for (const Host& host : hosts) {
    if (host.bufferKiB != 0) {
      UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &host.bufferKiB,
                        sizeof host.bufferKiB);
    }
    for (const Fixture& movie : AllCases()) {
      // A megabyte read one byte at a time is a test of patience only.
      if (host.maxPerRead == 1 && movie.movie.size() > 100000) continue;
      for (Container container :
           {Container::Plain, Container::CompressedMemory}) {
        const Prepared prepared = Prepare(movie.movie, container);
        for (const Reading& reading : kReadings) {
          HostPlan plan = PlanFor(reading);
          plan.file.maxPerRead = host.maxPerRead;
          const HostRun run = RunDocument(prepared, plan);
          ExpectBounded(prepared, run,
                        movie.name + " " + ContainerName(container) + " " +
                            reading.name + ", " + host.name);
        }
      }
    }
    UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB);
  }
}

// 0xC0000000-byte streams whose tag lengths wrap 32-bit positions, as a
// plain file and as an inflated body: the walk ends instead of going round,
// and a tag's announced length costs nothing. The bounds are constants:
// only the few patched bytes are data.
TEST(BoundedWork, StreamsWhosePositionsWrap) {
  using namespace kxhost::swf;
  const Bytes head = Movie({}, {.endTag = false});  // 21 bytes
  for (bool compressed : {false, true}) {
    const uint32_t firstTag =
        static_cast<uint32_t>(compressed ? head.size() - 8 : head.size());
    for (SparseStream stream : WrappingStreams(firstTag)) {
      for (const Reading& reading : kReadings) {
        const std::string where = stream.name +
                                  (compressed ? " compressed " : " plain ") +
                                  reading.name;
        Prepared prepared;
        prepared.streamBytes = stream.size;
        if (compressed) {
          stream.patches[0] = Bytes(head.begin() + 8, head.end());
          prepared.container = Container::CompressedMemory;
          prepared.file = Bytes(head.begin(), head.begin() + 8);
          prepared.file[0] = 'C';
          prepared.inflated =
              kxhost::SparseContent(stream.size - 8, stream.patches);
        } else {
          stream.patches[0] = head;
          prepared.container = Container::Plain;
        }
        if (!compressed) {
          prepared.fileContent =
              kxhost::SparseContent(stream.size, stream.patches);
        }
        const HostRun run = RunDocument(prepared, PlanFor(reading));
        EXPECT_NE(run.outcome.stage,
                  kxhost::DocumentOutcome::Stage::TooManyReads)
            << where;
        EXPECT_LE(run.outcome.reads, 4u) << where;
        EXPECT_LT(run.usage.fileCalls, 1000u) << where << ": " << run.text;
        EXPECT_LE(run.usage.memoryBytes, 2u * 65535 + 4096) << where;
        // The codes a DefineFontInfo running past the end stores, once a
        // walk, and a few steps a patched byte.
        EXPECT_LT(run.usage.steps, 2u * 65535 + 1000) << where;
      }
    }
  }
}

// A static text stopped inside its record list resumed without knowing
// its tag's length: its records ran on to an end flag or the end of the
// stream. In the chain of 18-byte tags whose D0 02 headers read as
// records, that was the rest of the movie in one read, and the tags' own
// text was lost. Resumed from the stop the filter kept, the list ends with
// its tag, and the chunked read delivers what the unbroken one does.
TEST(BoundedWork, ResumedRecordListEndsWithItsTag) {
  const Bytes& chain = [] {
    for (const Fixture& crafted : CraftedCases()) {
      if (crafted.name == "define_text_chain_d0_02_x1000") return crafted.movie;
    }
    return Bytes{};
  }();
  ASSERT_FALSE(chain.empty());
  const Prepared prepared = Prepare(chain, Container::Plain);
  const HostRun unbroken = RunDocument(prepared);
  HostPlan stops;
  stops.breaks = kxhost::Transcript::StopAtEveryBreak();
  const HostRun chunked = RunDocument(prepared, stops);
  ExpectBounded(prepared, unbroken, "unbroken");
  ExpectBounded(prepared, chunked, "chunked");
  // Unbroken: the first tag's three lines, then one closing break for
  // each of the 1000 tags of the chain.
  EXPECT_EQ(unbroken.text.rfind("Sec(0,0,0) Cs(0x14B00000) 'AB' B1 'CD' B1 "
                                "'E' B1 B1 B1",
                                0),
            0u);
  std::string answersLeftOut = chunked.text;
  std::erase(answersLeftOut, '!');
  EXPECT_EQ(answersLeftOut, unbroken.text);
  EXPECT_EQ(chunked.outcome.reads, 1004u);  // a stop at each of 1003 breaks
}

}  // namespace
}  // namespace kxhard

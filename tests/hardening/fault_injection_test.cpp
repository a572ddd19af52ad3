// Fault injection at every host service: for every fixture, in every
// container, read unbroken and with a stop (and a SaveRecord round trip)
// at every honoured break, the 1st, 2nd, ... Nth call of each memory and
// file routine fails in turn, N being the calls a clean run makes; then
// every call from the nth on. Each run must end the document with one of
// the results the filter defines for that failure, release every block
// and every stream it opened, misuse no block, and stay within the work
// bound.
#include <gtest/gtest.h>

#include <cstdio>

#include "fixtures.h"
#include "host_run.h"

namespace kxhard {
namespace {

using kxhost::FileOp;

struct Reading {
  const char* name;
  bool stops;
  uint32_t extensions;
};
constexpr Reading kReadings[] = {
    {"unbroken", false, 0},
    {"stops", true, 0},
    {"unbroken, extensions", false, KX_SWF_EXT_KNOWN},
    {"stops, extensions", true, KX_SWF_EXT_KNOWN},
};

// Hosts with and without 64-bit positions: the reader drives them through
// different routines, each of which can fail.
struct FileHost {
  const char* name;
  bool widePositions;
  int32_t queryAnswer;
};
constexpr FileHost kFileHosts[] = {
    {"64-bit", true, 0},
    {"32-bit, no 64-bit slots", false, 0},
    {"32-bit, query refuses", true, 1},
};

constexpr SYSNativeOp kMemoryOps[] = {SYS_NATIVE_ALLOC, SYS_NATIVE_LOCK,
                                      SYS_NATIVE_REALLOC};
constexpr FileOp kFileOps[] = {FileOp::Read,   FileOp::Seek,
                               FileOp::Seek64, FileOp::Tell,
                               FileOp::Tell64, FileOp::Query,
                               FileOp::OpenDerived};

const char* MemoryOpName(SYSNativeOp op) {
  switch (op) {
    case SYS_NATIVE_ALLOC:
      return "alloc";
    case SYS_NATIVE_LOCK:
      return "lock";
    case SYS_NATIVE_REALLOC:
      return "realloc";
    default:
      return "?";
  }
}

// Chars delivered, in order: what a failure may cut short but not change.
std::u16string Chars(const HostRun& run) {
  std::u16string chars;
  for (const kxhost::RoutineCall& call : run.calls) {
    if (call.routine == kxhost::Routine::Char) {
      chars += static_cast<char16_t>(call.a);
    }
  }
  return chars;
}

std::u16string WithoutSpaces(std::u16string chars) {
  std::erase(chars, u' ');
  return chars;
}

uint64_t EndsOfText(const HostRun& run) {
  uint64_t ends = 0;
  for (const kxhost::RoutineCall& call : run.calls) {
    ends += call.routine == kxhost::Routine::Break &&
            call.a == VW_BREAK_END_OF_TEXT;
  }
  return ends;
}

HostPlan PlanFor(const Reading& reading) {
  HostPlan plan;
  plan.extensions = reading.extensions;
  if (reading.stops) {
    plan.breaks = kxhost::Transcript::StopAtEveryBreak();
    plan.saveRestoreAtStops = true;
  }
  return plan;
}

// Every fixture, and one with a few fonts more, so that the font table is
// resized with room to spare and after a failure.
std::vector<Fixture> Movies() {
  std::vector<Fixture> movies = Fixtures();
  using namespace kxhost::swf;
  std::vector<Bytes> tags = {EditTextTag({.text = "first"})};
  const SimpleFont font{u"abcdefghij"};
  for (uint16_t id = 1; id <= 5; ++id) {
    if (id % 2 == 1) {
      tags.push_back(Tag(TagCode::DefineFont2,
                         DefineFont2({.fontId = id, .codes = font.Codes()})));
    } else {
      tags.push_back(Tag(TagCode::DefineFontInfo,
                         DefineFontInfo({.fontId = id, .codes = font.Codes()})));
    }
  }
  TextSpec text;
  for (uint16_t id = 1; id <= 5; ++id) {
    text.records.push_back({.fontId = id, .y = static_cast<int16_t>(20 * id),
                            .glyphs = font.Glyphs(u"abc")});
  }
  tags.push_back(TextTag(text));
  movies.push_back({"five_fonts_after_a_field", Movie(tags)});
  return movies;
}

class FaultInjection : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::printf("fault injection: %llu runs\n",
                static_cast<unsigned long long>(runs_));
  }

  // What every run must show, faulted or not.
  void ExpectSound(const HostRun& run, const Prepared& prepared,
                   const std::string& where) {
    ++runs_;
    const bool noProc =
        run.outcome.stage == kxhost::DocumentOutcome::Stage::NoProc;
    EXPECT_TRUE(noProc ||
                run.outcome.stage == kxhost::DocumentOutcome::Stage::Done)
        << where;
    if (!noProc) {
      EXPECT_TRUE(run.outcome.openResult == VW_OPEN_TEXT ||
                  run.outcome.openResult == VW_OPEN_FAILED ||
                  run.outcome.openResult == VW_OPEN_NO_TEXT)
          << where << ": open " << run.outcome.openResult;
      // A document whose open found text is read to its end exactly once.
      EXPECT_EQ(EndsOfText(run), run.outcome.openResult == VW_OPEN_TEXT)
          << where;
    }
    EXPECT_EQ(run.liveBlocks, 0u) << where;
    EXPECT_EQ(run.lockedBlocks, 0u) << where;
    EXPECT_TRUE(run.problems.empty())
        << where << ": " << (run.problems.empty() ? "" : run.problems[0]);
    EXPECT_EQ(run.streamsOpenAfter, 1) << where << ": the host's file only";
    const std::string over = OverBound(run.usage, BoundOf(prepared, run));
    EXPECT_TRUE(over.empty()) << where << ": " << over;
  }

  // Every file call of one document failing in turn, and from then on.
  void EveryFileCall(const Prepared& prepared, const HostPlan& plan,
                     const std::string& document) {
    const HostRun clean = RunDocument(prepared, plan);
    ExpectSound(clean, prepared, document + ", clean");
    for (FileOp op : kFileOps) {
      const uint64_t calls = clean.fileCalls[static_cast<size_t>(op)];
      for (bool onward : {false, true}) {
        for (uint64_t nth = 1; nth <= calls + 1; ++nth) {
          HostPlan faulted = plan;
          faulted.fileFault = op;
          faulted.fileFaultAt = nth;
          faulted.fileFaultOnward = onward;
          const HostRun run = RunDocument(prepared, faulted);
          const std::string where = document + ": " +
                                    kxhost::FileOpName(op) + " #" +
                                    std::to_string(nth) +
                                    (onward ? " on" : "");
          ExpectSound(run, prepared, where);
          if (nth > calls) {
            EXPECT_EQ(run.text, clean.text) << where;
            continue;
          }
          if (op == FileOp::OpenDerived) {
            // No stream, no document: the open fails at once.
            EXPECT_EQ(run.outcome.openResult, VW_OPEN_FAILED) << where;
            EXPECT_EQ(run.text, "Sec(0,0,0) Cs(0x14B00000)") << where;
          }
          if (op == FileOp::Read && onward) {
            // Reads failing from some point on are the end of the input
            // there: what was delivered is what a clean run delivers
            // first.
            const std::u16string got = Chars(run);
            const std::u16string all = Chars(clean);
            EXPECT_EQ(all.compare(0, got.size(), got), 0)
                << where << ": " << run.text << "\nclean: " << clean.text;
          }
        }
      }
    }
  }

  static uint64_t runs_;
};

uint64_t FaultInjection::runs_ = 0;

TEST_F(FaultInjection, EveryMemoryCallFailsInTurn) {
  for (const Fixture& fixture : Movies()) {
    for (Container container : kContainers) {
      const Prepared prepared = Prepare(fixture.movie, container);
      for (const Reading& reading : kReadings) {
        const HostPlan plan = PlanFor(reading);
        const HostRun clean = RunDocument(prepared, plan);
        for (SYSNativeOp op : kMemoryOps) {
          const uint64_t calls = clean.memoryCalls[op];
          for (bool onward : {false, true}) {
            for (uint64_t nth = 1; nth <= calls + 1; ++nth) {
              HostPlan faulted = plan;
              faulted.memoryFault = op;
              faulted.memoryFaultAt = nth;
              faulted.memoryFaultOnward = onward;
              const HostRun run = RunDocument(prepared, faulted);
              const std::string where =
                  fixture.name + " " + ContainerName(container) + " " +
                  reading.name + ": " + MemoryOpName(op) + " #" +
                  std::to_string(nth) + (onward ? " on" : "");
              ExpectSound(run, prepared, where);
              if (nth > calls) {
                EXPECT_EQ(run.text, clean.text) << where;
                continue;
              }
              // The Proc's own block (the first allocation and lock) gives
              // no document; any later block is a font's: 461, reported,
              // or the open fails when it is met before any text.
              const bool proc = nth == 1 && op != SYS_NATIVE_REALLOC;
              if (proc) {
                EXPECT_EQ(run.outcome.stage,
                          kxhost::DocumentOutcome::Stage::NoProc)
                    << where;
              } else if ((plan.extensions & KX_SWF_EXT_WORD_SPACES) != 0 &&
                         run.outcome.openResult != VW_OPEN_FAILED &&
                         !run.Reported(VW_ERROR_FONT_FAILED)) {
                // The outlines of a DefineFont waiting for their codes are
                // the one block whose refusal is no error: that font's text
                // comes without the spaces they would have given. (So is
                // the table the open makes for the code page: the movie is
                // then read without code pages, which the fixtures' ASCII
                // text does not show.)
                EXPECT_EQ(WithoutSpaces(Chars(run)),
                          WithoutSpaces(Chars(clean)))
                    << where << ": " << run.text << "\nclean: " << clean.text;
              } else {
                EXPECT_TRUE(run.outcome.openResult == VW_OPEN_FAILED ||
                            run.Reported(VW_ERROR_FONT_FAILED))
                    << where << ": " << run.text;
              }
            }
          }
        }
      }
    }
  }
}

// A host that refuses every lock from some point on used to leave the code
// blocks of the fonts behind: the table was unlocked to be resized, its
// re-lock failed, and the handles of the code blocks were inside it. The
// table now moves to a new block while the old one stays locked.
TEST_F(FaultInjection, CodeBlocksOfAnUnlockableTable) {
  // Proc (lock 1), table for font 1 (lock 2), its codes (lock 3); the move
  // for font 2 locks the new table: lock 4.
  HostPlan plan;
  plan.memoryFault = SYS_NATIVE_LOCK;
  plan.memoryFaultAt = 4;
  plan.memoryFaultOnward = true;
  const HostRun run = RunDocument(
      Prepare(FixtureMovie("static_two_fonts"), Container::Plain), plan);
  EXPECT_EQ(run.outcome.openResult, VW_OPEN_FAILED);
  EXPECT_EQ(run.liveBlocks, 0u) << "font 1's code block";
}

TEST_F(FaultInjection, EveryFileCallFailsInTurn) {
  for (const Fixture& fixture : Movies()) {
    for (Container container : kContainers) {
      const Prepared prepared = Prepare(fixture.movie, container);
      for (const Reading& reading : kReadings) {
        for (const FileHost& host : kFileHosts) {
          HostPlan plan = PlanFor(reading);
          plan.file.widePositions = host.widePositions;
          plan.file.queryAnswer = host.queryAnswer;
          EveryFileCall(prepared, plan,
                        fixture.name + " " + ContainerName(container) + " " +
                            reading.name + ", " + host.name);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kxhard

// host_run.h: one document read by a host that counts everything.
//
// The hardening tests (and the fuzz target's replay) run a movie the way an
// engine would, in one of three containers, with an optional fault plan,
// and look afterwards at what the filter asked of the host: file calls and
// bytes, memory calls and bytes, blocks still live, streams still open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kxhost/document.h"
#include "kxhost/host_stream.h"
#include "kxhost/memory_file.h"
#include "kxtest/swf_writer.h"
#include "kxtest/transcript.h"
#include "pm_ut/pm_ut.h"
#include "work_bound.h"

namespace kxhard {

using kxhost::swf::Bytes;

enum class Container {
  Plain,              // the FWS movie as it is
  CompressedMemory,   // CWS; openDerived serves the inflated body from memory
  CompressedStreams,  // CWS through the toolkit's range and inflating streams
  Lzma,               // ZWS, the root the toolkit's LZMA stream over it
};
inline constexpr Container kContainers[] = {
    Container::Plain, Container::CompressedMemory, Container::CompressedStreams,
    Container::Lzma};
const char* ContainerName(Container container);

// What the root file holds and what the filter walks.
struct Prepared {
  Container container = Container::Plain;
  Bytes file;  // the root file's bytes
  // When set, what the root file holds instead of `file` (a sparse file).
  std::shared_ptr<kxhost::MemoryContent> fileContent;
  // CompressedMemory: the body that the inflating stream serves.
  std::shared_ptr<kxhost::MemoryContent> inflated;
  uint64_t streamBytes = 0;  // n of the work bound
};

// A plain movie (FWS, or any bytes) in the container. For the compressed
// containers everything after the first 8 bytes is deflated, or packed
// with LZMA (the header's FileLength kept as it is); bytes shorter than 8
// are taken as they are, with a 'C' or 'Z' first.
Prepared Prepare(const Bytes& plain, Container container);
// A CWS file as it is, for the toolkit's streams; the stream length is that
// of what inflates from it.
Prepared PrepareCompressedFile(const Bytes& file);

// openDerived of the family answers a range over the compressed bytes and
// an "inflating" stream that serves inflated from memory: a compressed
// movie without zlib in the way, and every stream counted by the family.
void ServeInflatedFromMemory(kxhost::StreamFamily& family,
                             std::shared_ptr<kxhost::MemoryContent> inflated,
                             const kxhost::MemoryFileOptions& options = {});

struct HostPlan {
  kxhost::Transcript::BreakPolicy breaks;  // null: never stop
  bool saveRestoreAtStops = false;
  uint64_t maxReads = 200000;
  kxhost::MemoryFileOptions file{};
  // One fault of each kind at most: the nth call of op fails (every call
  // from the nth on when onward).
  std::optional<kxhost::FileOp> fileFault;
  uint64_t fileFaultAt = 0;
  bool fileFaultOnward = false;
  std::optional<SYSNativeOp> memoryFault;
  uint64_t memoryFaultAt = 0;
  bool memoryFaultOnward = false;
  // The extensions option for the run; 0: not set.
  uint32_t extensions = 0;
};

struct HostRun {
  kxhost::DocumentOutcome outcome;
  std::vector<kxhost::RoutineCall> calls;
  std::string text;  // the transcript, answers shown
  Usage usage;
  std::array<uint64_t, 5> memoryCalls{};                   // by SYSNativeOp
  std::array<uint64_t, kxhost::kFileOpCount> fileCalls{};  // by FileOp
  size_t liveBlocks = 0;
  size_t lockedBlocks = 0;
  std::vector<std::string> problems;  // memory misuse
  int streamsOpenAfter = 0;  // after VwFreeProc, the root file included
  uint32_t capacity = 0;     // the reader's buffer, in bytes
  uint64_t streamBytes = 0;

  bool Reported(uint32_t errorCode) const;
  // Stops honoured: reads beyond the first.
  uint64_t Stops() const { return outcome.reads > 0 ? outcome.reads - 1 : 0; }
};

HostRun RunDocument(const Prepared& prepared, const HostPlan& plan = {});

// Unlocks and frees blocks a run left behind (after it was counted), so
// that one known leak does not hide others from the leak checker.
void GiveBack(const std::vector<SYSHandle>& handles);

// The work bound of a run: its stream, buffer and reads, and the moves back
// its host made.
Usage BoundOf(const Prepared& prepared, const HostRun& run,
              uint64_t movesBack = 0);

// The bytes of a file, or nothing when it cannot be read.
std::optional<Bytes> ReadWholeFile(const std::string& path);

// Movies of a folder (recursively, *.swf), sorted; none when it is absent.
std::vector<std::string> MoviesUnder(const std::string& folder);

// The shared corpus folder (KX_SWF_CORPUS), or "" when it is not there.
std::string CorpusFolder();

}  // namespace kxhard

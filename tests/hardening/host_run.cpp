// host_run.cpp: running one document with every host service counted.
#include "host_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/host_options.h"
#include "input/step_count.h"
#include "kx_swf/filter_abi.h"
#include "kxhost/filter_api.h"
#include "kxtest/linked_filter.h"
#include "kxhost/lzma_movie.h"
#include "kxhost/lzma_stream.h"
#include "kxtest/memory_instrument.h"

namespace kxhard {

namespace {

// Signature, version and declared length, which stay uncompressed at the front of a compressed
// movie.
constexpr size_t kMovieHeaderBytes = 8;

// A movie no longer than its header has an empty body, so callers need no check of their own.
Bytes Body(const Bytes& movie) {
  if (movie.size() <= kMovieHeaderBytes) return {};
  return Bytes(movie.begin() + kMovieHeaderBytes, movie.end());
}

// Keeps the version and declared length and changes just the first letter. A movie of five bytes
// gives a header of five.
Bytes Header(const Bytes& movie) {
  Bytes header(movie.begin(),
               movie.begin() + std::min(movie.size(), kMovieHeaderBytes));
  if (!header.empty()) header[0] = 'C';
  return header;
}

}  // namespace

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Plain:
      return "plain";
    case Container::CompressedMemory:
      return "compressed (memory)";
    case Container::CompressedStreams:
      return "compressed (streams)";
    case Container::Lzma:
      return "LZMA";
  }
  return "?";
}

// The container decides how the bytes are wrapped; streamBytes counts the uncompressed movie,
// since that is what BoundOf() measures the work against.
Prepared Prepare(const Bytes& plain, Container container) {
  Prepared prepared;
  prepared.container = container;
  if (container == Container::Plain) {
    prepared.file = plain;
    prepared.streamBytes = plain.size();
    return prepared;
  }
  if (container == Container::Lzma) {
    prepared.streamBytes = plain.size();
    prepared.file = plain;
    // A movie too short to pack goes out unpacked with this signature.
    if (!prepared.file.empty()) prepared.file[0] = 'Z';
    if (plain.size() < kMovieHeaderBytes) return prepared;
    Bytes fws = plain;
    // The packer gets a proper FWS signature even when the input's is damaged.
    fws[0] = 'F', fws[1] = 'W', fws[2] = 'S';
    // Preset 0: a small dictionary, as each run sets a decoder up.
    prepared.file = kxhost::PackLzmaMovie(fws, 0);
    // Puts the input's own length field back, so a false length survives the packing.
    std::copy(plain.begin() + 4, plain.begin() + 8, prepared.file.begin() + 4);
    return prepared;
  }
  prepared.file = Header(plain);
  // Below eight bytes there is no compressed data at all; at exactly eight an empty body is
  // compressed and appended.
  if (plain.size() >= kMovieHeaderBytes) {
    kxhost::swf::PutBytes(prepared.file, kxhost::swf::Deflate(Body(plain), 6));
  }
  prepared.inflated = kxhost::BytesContent(Body(plain));
  prepared.streamBytes = kMovieHeaderBytes + prepared.inflated->Size();
  return prepared;
}

Prepared PrepareCompressedFile(const Bytes& file) {
  Prepared prepared;
  prepared.container = Container::CompressedStreams;
  prepared.file = file;
  uint64_t inflated = 0;
  if (file.size() >= kMovieHeaderBytes) {
    const Bytes plain = kxhost::swf::DecompressMovie(file);
    inflated = plain.size() - kMovieHeaderBytes;
  }
  // The larger of the two sizes counts. A 500-byte file that inflates to a 2000-byte body counts
  // as 2008; one that inflates to nothing counts as 500.
  prepared.streamBytes =
      std::max<uint64_t>(file.size(), kMovieHeaderBytes + inflated);
  return prepared;
}

void ServeInflatedFromMemory(kxhost::StreamFamily& family,
                             std::shared_ptr<kxhost::MemoryContent> inflated,
                             const kxhost::MemoryFileOptions& options) {
  // The filter derives twice: a range of the file, then an inflating stream over it. The second
  // gets the ready-made bytes, so no inflating takes place. The lambda holds a share of the
  // content, which keeps it alive as long as the factory.
  family.SetDerivedFactory(
      [inflated, options](kxhost::StreamFamily& f, uint32_t type,
                          const void* descriptor) -> kxhost::HostStream* {
        if (descriptor == nullptr) return nullptr;
        if (type == HOST_DERIVED_RANGE) {
          // The range itself is never read by the filter; it only names the
          // source of the inflating stream.
          return kxhost::HostStream::From(kxhost::MemoryFile::Open(f, Bytes{}));
        }
        if (type != HOST_DERIVED_INFLATE) return nullptr;
        return kxhost::HostStream::From(
            kxhost::MemoryFile::Open(f, inflated, options));
      });
}

// Capacity and read count come from the run itself, so call this with a finished run.
Usage BoundOf(const Prepared& prepared, const HostRun& run,
              uint64_t movesBack) {
  WorkInput in;
  in.streamBytes = prepared.streamBytes;
  in.capacity = run.capacity;
  in.reads = run.outcome.reads;
  in.movesBack = movesBack;
  return WorkBound(in);
}

bool HostRun::Reported(uint32_t errorCode) const {
  for (const kxhost::RoutineCall& call : calls) {
    if (call.routine == kxhost::Routine::Error && call.a == errorCode) {
      return true;
    }
  }
  return false;
}

HostRun RunDocument(const Prepared& prepared, const HostPlan& plan) {
  HostRun run;
  run.streamBytes = prepared.streamBytes;
  // The option is global. It must be set before the buffer size is read below and cleared before
  // returning, or the next run would inherit it.
  if (plan.extensions != 0) {
    UTSetGlobalOption(KX_SWF_OPTION_EXTENSIONS, &plan.extensions,
                      sizeof plan.extensions);
  }
  run.capacity = kx::ReadBufferBytes();
  kxhost::StreamFamily family;
  if (prepared.container == Container::CompressedMemory) {
    ServeInflatedFromMemory(family, prepared.inflated, plan.file);
  }
  HostFile* file = kxhost::MemoryFile::Open(
      family,
      prepared.fileContent ? prepared.fileContent
                           : kxhost::BytesContent(prepared.file),
      plan.file);
  // The filter reads an LZMA movie through the stream; one too short for
  // its header is handed over as it is (and refused).
  HostFile* root = file;
  if (prepared.container == Container::Lzma) {
    std::string error;
    if (kxhost::LzmaStream* stream =
            kxhost::LzmaStream::Open(family, file, &error)) {
      root = stream->file();
    }
  }
  kxhost::Transcript transcript;
  transcript.SetBreakPolicy(plan.breaks);
  // Declared outside the block because the handles are freed after the memory instrument is gone.
  std::vector<SYSHandle> left;
  {
    kxhost::MemoryInstrument memory;
    if (plan.memoryFault) {
      memory.FailCall(*plan.memoryFault, plan.memoryFaultAt,
                      plan.memoryFaultOnward);
    }
    // Armed after the host has opened its own streams, so opening those cannot fail.
    if (plan.fileFault) {
      family.FailCall(*plan.fileFault, plan.fileFaultAt, plan.fileFaultOnward);
    }
    kxhost::ReadOptions options;
    options.saveRestoreAtStops = plan.saveRestoreAtStops;
    options.maxReads = plan.maxReads;
    // The counter runs on across documents, so this run's share is the difference.
    const uint64_t stepsBefore = kx::stepsTaken;
    run.outcome =
        kxhost::ReadDocument(kxhost::LinkedFilter(), root, transcript, options);
    run.usage.steps = kx::stepsTaken - stepsBefore;
    // Calls are numbered from 1, so 0 matches none and the fault is out of the way before the
    // streams are closed.
    if (plan.fileFault) family.FailCall(*plan.fileFault, 0);
    run.usage.fileCalls = family.TotalCalls();
    run.usage.fileBytes = family.BytesRequested();
    run.usage.memoryCalls = memory.TotalCalls();
    run.usage.memoryBytes = memory.PeakLiveBytes();
    for (size_t op = 0; op < run.memoryCalls.size(); ++op) {
      run.memoryCalls[op] = memory.Calls(static_cast<SYSNativeOp>(op));
    }
    for (size_t op = 0; op < run.fileCalls.size(); ++op) {
      run.fileCalls[op] = family.Calls(static_cast<kxhost::FileOp>(op));
    }
    run.liveBlocks = memory.LiveBlocks();
    run.lockedBlocks = memory.LockedBlocks();
    run.problems = memory.Problems();
    left = memory.LiveHandles();
  }
  // The leak is already recorded in liveBlocks; freeing the blocks now keeps thousands of faulted
  // runs from piling them up.
  GiveBack(left);
  // The LZMA stream's source is the host's, not the filter's.
  run.streamsOpenAfter = family.OpenStreams() - (root != file ? 1 : 0);
  // The LZMA stream reads from the file, so it is closed first.
  if (root != file) root->close(root);
  file->close(file);
  run.calls = transcript.Calls();
  run.text = transcript.Text();
  if (plan.extensions != 0) UTClearGlobalOption(KX_SWF_OPTION_EXTENSIONS);
  return run;
}

// A block locked twice is unlocked twice before it is freed.
void GiveBack(const std::vector<SYSHandle>& handles) {
  for (SYSHandle handle : handles) {
    while (SYSNativeLockCount(handle) > 0) (void)SYSNativeUnlock(handle);
    (void)SYSNativeFree(handle);
  }
}

// A file that cannot be opened gives nullopt, an empty one an empty Bytes.
std::optional<Bytes> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> MoviesUnder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> movies;
  std::error_code error;
  if (folder.empty() || !fs::is_directory(folder, error)) return movies;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    // The match is exact: "a.SWF" is left out.
    if (entry.is_regular_file() && entry.path().extension() == ".swf") {
      movies.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(movies.begin(), movies.end());
  return movies;
}

// An unset variable and a path that is no directory both give an empty string, for which
// MoviesUnder() returns no movies.
std::string CorpusFolder() {
  const char* folder = std::getenv("KX_SWF_CORPUS");
  if (folder == nullptr) return "";
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? folder : "";
}

}  // namespace kxhard

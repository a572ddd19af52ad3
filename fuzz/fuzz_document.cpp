// fuzz_document.cpp: the whole life of one document, driven by the input.
//
// The input (see fuzz_control.h) picks the container, the file's quirks,
// the read buffer, the host's break answers, what it does at each stop
// (save, restore an older record, seek), and one memory and one file call
// to fail. The document then goes through every step an engine takes, and
// afterwards these must hold, or the target aborts:
//   - the open answered 0, 9 or 10, and the read loop ended;
//   - no host block is live or locked, and no block was misused;
//   - of the document's streams only the host's file is still open;
//   - the host was asked for no more than the work bound (work_bound.h)
//     allows, the filter took no more loop steps than it allows (the
//     target runs the filter core that counts them), and the output routines
//     were called no more than 256 times per byte per pass;
//   - link runs are well formed: every end closes the run just begun, every
//     target is zero-terminated, every prepare points into the next begin's
//     record.
//
// Built with libFuzzer this is LLVMFuzzerTestOneInput. Built with
// KX_FUZZ_REPLAY_MAIN defined it gets a main() that replays the files and
// folders named on its command line, and the built-in seeds with --seeds;
// CTest runs it over the seeds and fuzz/regressions/.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_control.h"
#include "host/host_options.h"
#include "host_run.h"
#include "input/step_count.h"
#include "kx_swf/filter_abi.h"
#include "kxhost/document.h"
#include "kxhost/filter_api.h"
#include "kxhost/memory_file.h"
#include "kxtest/memory_instrument.h"
#include "kxhost/output_sink.h"
#include "kxtest/swf_writer.h"
#include "work_bound.h"

namespace {

using kxhard::Bytes;

constexpr uint64_t kMaxMoves = 16;
constexpr size_t kHeaderBytes = 8;
// Inflated bodies longer than this are not read (a 4 KB input can inflate
// to about 4 MB).
constexpr uint64_t kMaxInflated = 64u << 20;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "fuzz_document: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

void Require(bool holds, const char* what, const std::string& detail = "") {
  if (!holds) Fail(what, detail);
}

// KX_FUZZ_VERBOSE set: each run reports what it cost, for triage.
bool Verbose() {
  static const bool verbose = std::getenv("KX_FUZZ_VERBOSE") != nullptr;
  return verbose;
}

const kxhost::FilterApi& LinkedApi() {
  static const kxhost::FilterApi api = [] {
    std::string error;
    auto linked = kxhost::FilterApi::FromGetRtns(VwGetRtns, &VwStreamIdName,
                                                 &version, &error);
    if (!linked) Fail("no entry table", error);
    return *linked;
  }();
  return api;
}

// The output routines of a host that checks what it receives and counts.
class CheckingSink final : public kxhost::OutputSink {
 public:
  CheckingSink(uint16_t stopMask, int32_t stopAnswer, int32_t goAnswer)
      : stopMask_(stopMask), stopAnswer_(stopAnswer), goAnswer_(goAnswer) {}

  uint64_t calls = 0;

  void OnChar(uint16_t) override { ++calls; }
  int32_t OnBreak(uint16_t kind) override {
    ++calls;
    Require(kind == VW_BREAK_PARAGRAPH || kind == VW_BREAK_END_OF_TEXT,
            "break of unknown kind", std::to_string(kind));
    if (kind != VW_BREAK_PARAGRAPH) return goAnswer_;
    const bool stop = (stopMask_ >> (paragraphs_++ % 16)) & 1;
    return stop ? stopAnswer_ : goAnswer_;
  }
  void OnSectionInfo(uint32_t, uint32_t, uint32_t) override { ++calls; }
  void OnError(uint32_t code) override {
    ++calls;
    Require(code == VW_ERROR_BAD_INPUT || code == VW_ERROR_TAG_OVERRUN ||
                code == VW_ERROR_FONT_FAILED,
            "error of unknown code", std::to_string(code));
  }
  void OnTagBegin(uint32_t tagType, uint32_t tagId,
                  LinkRecord* record) override {
    ++calls;
    Require(tagType == VW_LINK_TAG_TYPE, "begin of unknown tag type");
    Require(record != nullptr, "begin without a record");
    Require(prepared_ == reinterpret_cast<uint8_t*>(record) + 4,
            "prepare did not point at byte 4 of the record");
    prepared_ = nullptr;
    open_ = true;
    openId_ = tagId;
  }
  void OnTagEnd(uint32_t tagType, uint32_t tagId) override {
    ++calls;
    Require(tagType == VW_LINK_TAG_TYPE, "end of unknown tag type");
    Require(open_ && tagId == openId_, "end of a run not begun");
    open_ = false;
  }
  uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                          uint32_t length) override {
    ++calls;
    Require(charSet == VW_CHARSET, "link target in another character set");
    Require(length > 0 && length == target.size(), "link target length");
    Require(target.data()[length] == 0, "link target not zero-terminated");
    return ++handles_;
  }
  void OnCharSet(uint32_t) override { ++calls; }
  void OnTagPrepare(void* recordTail) override {
    ++calls;
    prepared_ = recordTail;
  }
  void OnLinkAction(uint32_t, uint32_t, uint32_t) override { ++calls; }
  void OnLinkDone() override { ++calls; }

 private:
  uint16_t stopMask_;
  int32_t stopAnswer_;
  int32_t goAnswer_;
  uint64_t paragraphs_ = 0;
  const void* prepared_ = nullptr;
  bool open_ = false;
  uint32_t openId_ = 0;
  uint32_t handles_ = 0;
};

// What a zlib stream inflates to, as far as it inflates; at most
// kMaxInflated + 16 KB.
Bytes Inflate(const uint8_t* data, size_t size) {
  Bytes out;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return out;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  uint8_t chunk[16384];
  for (;;) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (status != Z_OK || out.size() > kMaxInflated) break;
    if (stream.avail_out != 0 && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  return out;
}

Bytes Header(const Bytes& movie) {
  Bytes header(movie.begin(),
               movie.begin() + std::min(movie.size(), kHeaderBytes));
  if (!header.empty()) header[0] = 'C';
  return header;
}

Bytes BodyOf(const Bytes& movie) {
  return movie.size() > kHeaderBytes
             ? Bytes(movie.begin() + kHeaderBytes, movie.end())
             : Bytes{};
}

struct Movie {
  kxhard::Container container = kxhard::Container::Plain;
  Bytes file;
  Bytes walked;  // the plain form, for counting DefineFont2 tags
  uint64_t streamBytes = 0;
  bool skip = false;
};

Movie Prepare(uint8_t mode, const Bytes& movie) {
  Movie out;
  switch (mode) {
    case 0:
      out.file = movie;
      out.walked = movie;
      out.streamBytes = movie.size();
      break;
    case 1:
    case 2: {
      out.container = mode == 1 ? kxhard::Container::CompressedStreams
                                : kxhard::Container::CompressedMemory;
      out.file = Header(movie);
      const Bytes body = BodyOf(movie);
      if (movie.size() >= kHeaderBytes) {
        kxhost::swf::PutBytes(out.file, kxhost::swf::Deflate(body, 1));
      }
      out.walked = movie;
      out.streamBytes = kHeaderBytes + body.size();
      break;
    }
    default: {
      out.container = kxhard::Container::CompressedStreams;
      out.file = movie;
      if (out.file.empty()) out.file.push_back('C');
      out.file[0] = 'C';
      out.walked = Header(out.file);
      if (out.file.size() > kHeaderBytes) {
        kxhost::swf::PutBytes(out.walked,
                              Inflate(out.file.data() + kHeaderBytes,
                                      out.file.size() - kHeaderBytes));
      }
      if (out.walked.size() > kMaxInflated) out.skip = true;
      out.streamBytes = std::max(out.file.size(), out.walked.size());
      break;
    }
  }
  return out;
}

void RunOne(const uint8_t* data, size_t size) {
  kxfuzz::Control control;
  size_t controlBytes = std::min(size, kxfuzz::kControlBytes);
  if (kxfuzz::IsBareMovie(data, size)) {
    controlBytes = 0;
    control.bytes[0] = data[0] == 'C' ? 3 : 0;
  } else {
    std::memcpy(control.bytes, data, controlBytes);
  }
  const uint8_t* c = control.bytes;
  const Bytes movie(data + controlBytes, data + size);

  Movie prepared = Prepare(control.Container(), movie);
  if (prepared.skip) return;

  kxhost::MemoryFileOptions options;
  options.widePositions = (c[0] & 0x04) == 0;
  options.queryAnswer = (c[0] & 0x08) != 0 ? 1 : 0;
  const int quirk = (c[0] >> 4) & 3;
  options.readQuirk = quirk == 1   ? kxhost::ReadQuirk::LeaveCountUnwritten
                      : quirk == 2 ? kxhost::ReadQuirk::ClaimExtra
                                   : kxhost::ReadQuirk::None;
  if ((c[0] & 0x40) != 0) options.maxPerRead = uint32_t{c[2]} + 1;
  const bool readAfterFailedOpen = (c[0] & 0x80) != 0;

  bool optionSet = c[1] != 0;
  if (optionSet) {
    uint32_t kib = c[1] == 253   ? 0
                   : c[1] == 254 ? 0x200000
                                 : (c[1] % 8) + 1u;
    UTSetGlobalOption(UT_OPTION_READ_BUFFER_KIB, &kib, sizeof kib);
  } else {
    UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB);
  }
  const uint32_t capacity = kx::ReadBufferBytes();
  // Every extension bit is set in the option as it comes, so that reserved
  // bits are exercised too; only the low three are ever set alone.
  const uint32_t extensions = (c[6] >> 3) & 7;
  // Code pages on top, with the option unset, raw or a double-byte page.
  const uint32_t codePages = c[6] >> 6;
  if (extensions != 0 || codePages != 0) {
    uint32_t bits = extensions == 7 ? 0xFFFFFFFFu : extensions;
    if (codePages != 0) bits |= KX_SWF_EXT_CODE_PAGES;
    UTSetGlobalOption(KX_SWF_OPTION_EXTENSIONS, &bits, sizeof bits);
  } else {
    UTClearGlobalOption(KX_SWF_OPTION_EXTENSIONS);
  }
  if (codePages >= 2) {
    const uint32_t page = codePages == 2 ? KX_SWF_CODE_PAGE_RAW : 932u;
    UTSetGlobalOption(KX_SWF_OPTION_CODE_PAGE, &page, sizeof page);
  } else {
    UTClearGlobalOption(KX_SWF_OPTION_CODE_PAGE);
  }

  static constexpr int32_t kStopAnswers[] = {1, 0x10001, 0x7FFF0001,
                                             static_cast<int32_t>(0xFFFF0001u)};
  static constexpr int32_t kGoAnswers[] = {0, 2, -1, 0x10000};
  CheckingSink sink(static_cast<uint16_t>(c[3] | (c[4] << 8)),
                    kStopAnswers[c[5] & 3], kGoAnswers[(c[5] >> 2) & 3]);

  kxhost::StreamFamily family;
  if (prepared.container == kxhard::Container::CompressedMemory) {
    kxhard::ServeInflatedFromMemory(
        family, kxhost::BytesContent(BodyOf(movie)), options);
  }
  HostFile* file = kxhost::MemoryFile::Open(family, prepared.file, options);

  uint64_t reads = 0;
  uint64_t moves = 0;
  kxhard::Usage usage;
  std::vector<SYSHandle> left;
  const uint64_t stepsBefore = kx::stepsTaken;
  {
    kxhost::MemoryInstrument memory;
    static constexpr SYSNativeOp kMemoryOps[] = {
        SYS_NATIVE_ALLOC, SYS_NATIVE_ALLOC, SYS_NATIVE_LOCK,
        SYS_NATIVE_REALLOC};
    if ((c[6] & 3) != 0 && c[7] != 0) {
      memory.FailCall(kMemoryOps[c[6] & 3], c[7], (c[6] & 4) != 0);
    }
    static constexpr kxhost::FileOp kFileOps[] = {
        kxhost::FileOp::Read,  kxhost::FileOp::Read,
        kxhost::FileOp::Seek,  kxhost::FileOp::Tell,
        kxhost::FileOp::Query, kxhost::FileOp::OpenDerived,
        kxhost::FileOp::Seek64, kxhost::FileOp::Tell64};
    const bool fileFault = (c[8] & 7) != 0 && c[9] != 0;
    if (fileFault) family.FailCall(kFileOps[c[8] & 7], c[9], (c[8] & 8) != 0);

    {
      kxhost::Document document(LinkedApi(), file, sink);
      if (document.Alloc()) {
        document.LocalUp();
        const int32_t open = document.Open();
        Require(open == VW_OPEN_TEXT || open == VW_OPEN_FAILED ||
                    open == VW_OPEN_NO_TEXT,
                "open result", std::to_string(open));
        document.Section();
        const kxhost::SaveBytes afterOpen = document.Save();
        kxhost::SaveBytes slots[4] = {afterOpen, afterOpen, afterOpen,
                                      afterOpen};
        if (open == VW_OPEN_TEXT || readAfterFailedOpen) {
          size_t next = 0;
          for (;;) {
            // Without a move every read that stops has gone on by a byte
            // at least, and stops lie inside the stream.
            Require(reads <= (prepared.streamBytes + 8) * (moves + 1),
                    "the text never ends", std::to_string(reads) + " reads");
            ++reads;
            const bool ended = document.Read();
            const uint8_t action = c[10 + next++ % 6];
            const int slot = (action >> 3) & 3;
            const int kind = moves < kMaxMoves ? action & 7 : 0;
            switch (kind) {
              case 1:
                slots[slot] = document.Save();
                break;
              case 2:
                document.Restore(slots[slot]);
                document.Seek();
                ++moves;
                break;
              case 3:
                document.Seek();
                ++moves;
                break;
              case 4:
                document.Restore(document.Save());
                document.Seek();
                ++moves;
                break;
              case 5:
                document.Restore(slots[slot]);
                ++moves;
                break;
              case 6:
                document.Restore(afterOpen);
                document.Seek();
                ++moves;
                break;
              default:
                break;
            }
            // The text ended and the host did not move: it is done.
            if (ended && (kind < 2 || kind > 6)) break;
          }
        }
        document.Close();
        Require(family.OpenStreams() == 1, "streams left open after close",
                std::to_string(family.OpenStreams()));
      }
    }
    if (fileFault) family.FailCall(kFileOps[c[8] & 7], 0);
    // A host that refuses every lock from some point on can keep the
    // fonts' code blocks from being freed: their handles are in the table,
    // which it no longer lets the filter lock (a known limitation, see the
    // hardening tests). Only those locked blocks may stay.
    const bool locksRefused = (c[6] & 3) == 2 && (c[6] & 4) != 0 && c[7] != 0;
    Require(memory.LiveBlocks() ==
                (locksRefused ? memory.LockedBlocks() : size_t{0}),
            "live blocks after the document",
            std::to_string(memory.LiveBlocks()));
    Require(memory.Problems().empty(), "memory misuse",
            memory.Problems().empty() ? "" : memory.Problems().front());
    usage.fileCalls = family.TotalCalls();
    usage.fileBytes = family.BytesRequested();
    usage.memoryCalls = memory.TotalCalls();
    usage.memoryBytes = memory.PeakLiveBytes();
    usage.steps = kx::stepsTaken - stepsBefore;
    left = memory.LiveHandles();
  }
  kxhard::GiveBack(left);
  file->close(file);
  if (optionSet) UTClearGlobalOption(UT_OPTION_READ_BUFFER_KIB);
  if (extensions != 0 || codePages != 0) {
    UTClearGlobalOption(KX_SWF_OPTION_EXTENSIONS);
  }
  if (codePages >= 2) UTClearGlobalOption(KX_SWF_OPTION_CODE_PAGE);

  if (Verbose()) {
    std::fprintf(stderr,
                 "container %d, n %llu, buffer %u, reads %llu, moves "
                 "%llu; file calls %llu bytes %llu, memory calls %llu bytes "
                 "%llu, steps %llu, output calls %llu\n",
                 control.Container(),
                 static_cast<unsigned long long>(prepared.streamBytes),
                 capacity,
                 static_cast<unsigned long long>(reads),
                 static_cast<unsigned long long>(moves),
                 static_cast<unsigned long long>(usage.fileCalls),
                 static_cast<unsigned long long>(usage.fileBytes),
                 static_cast<unsigned long long>(usage.memoryCalls),
                 static_cast<unsigned long long>(usage.memoryBytes),
                 static_cast<unsigned long long>(usage.steps),
                 static_cast<unsigned long long>(sink.calls));
    for (size_t op = 0; op < kxhost::kFileOpCount; ++op) {
      std::fprintf(stderr, "  %s %llu\n",
                   kxhost::FileOpName(static_cast<kxhost::FileOp>(op)),
                   static_cast<unsigned long long>(
                       family.Calls(static_cast<kxhost::FileOp>(op))));
    }
  }
  kxhard::WorkInput in;
  in.streamBytes = prepared.streamBytes;
  in.capacity = capacity;
  in.reads = reads;
  in.movesBack = moves;
  const kxhard::Usage bound = kxhard::WorkBound(in);
  const std::string over = kxhard::OverBound(usage, bound);
  Require(over.empty(), "work bound exceeded:", over);
  const uint64_t outputBound =
      256 * (prepared.streamBytes + 64) * (moves + 2) + 64 * reads + 4096;
  Require(sink.calls <= outputBound, "output calls exceed the bound",
          std::to_string(sink.calls) + " > " + std::to_string(outputBound));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunOne(data, size);
  return 0;
}

#if defined(KX_FUZZ_REPLAY_MAIN)

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_seeds.h"

namespace {

int ReplayPath(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  int replayed = 0;
  if (fs::is_directory(path)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) replayed += ReplayPath(file);
    return replayed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read", path.string());
  const Bytes input(std::istreambuf_iterator<char>(in), {});
  RunOne(input.data(), input.size());
  return 1;
}

}  // namespace

// Replays inputs: each argument is a file, a folder (every file under it)
// or --seeds[=SAMPLES] (the built-in seeds, with those of the movies in
// SAMPLES). A failing input aborts with its message.
int main(int argc, char** argv) {
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seeds", 0) == 0) {
      const size_t equals = arg.find('=');
      const std::string samples =
          equals == std::string::npos ? "" : arg.substr(equals + 1);
      for (const auto& seed : kxfuzz::Seeds(samples)) {
        RunOne(seed.input.data(), seed.input.size());
        ++replayed;
      }
    } else {
      replayed += ReplayPath(arg);
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}

#endif

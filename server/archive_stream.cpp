// archive_stream.cpp: the content callback of PUT /archive.
#include "server/archive_stream.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

namespace swftext::serve {

namespace {

// Called repeatedly: first it passes on worker output, then the tail, then it reports the end. The
// position argument is ignored, since reading is strictly sequential.
ssize_t ReadArchive(void* cls, uint64_t, char* out, size_t max) {
  auto& stream = **static_cast<std::shared_ptr<ArchiveStream>*>(cls);
  if (!stream.ended) {
    const ssize_t got = stream.run->Read(out, max);
    if (got > 0) {
      stream.sent += static_cast<uint64_t>(got);
      return got;
    }
    // Zero from Read still needs Finish to confirm the job; a negative result skips it. failure()
    // must be asked before Release, which destroys run.
    stream.ended = true;
    const std::optional<nlohmann::json> reply =
        got < 0 ? std::nullopt : stream.run->Finish();
    if (!reply) {
      const bool timeout = stream.run->failure() == JobRun::Failure::Timeout;
      stream.tail =
          nlohmann::ordered_json{
              {"serve_error",
               {{"status", timeout ? 504 : 503},
                {"message", timeout ? "the reading passed its deadline"
                                    : "the reader crashed"}}}}
              .dump() +
          "\n";
    }
    stream.Release({});
  }
  // The tail may exceed max, so tailSent carries the place over to the next call.
  if (stream.tailSent < stream.tail.size()) {
    const size_t count = std::min(max, stream.tail.size() - stream.tailSent);
    std::memcpy(out, stream.tail.data() + stream.tailSent, count);
    stream.tailSent += count;
    stream.sent += count;
    return static_cast<ssize_t>(count);
  }
  return MHD_CONTENT_READER_END_OF_STREAM;
}

void FreeArchive(void* cls) {
  delete static_cast<std::shared_ptr<ArchiveStream>*>(cls);
}

}  // namespace

void ArchiveStream::Release(std::string reason) {
  // A null worker marks it as already released, which makes the destructor's call harmless after a
  // normal end.
  if (worker == nullptr) return;
  // Needs run, so it precedes the reset.
  if (reason.empty()) reason = run->ReplaceReason(*limits);
  run.reset();
  pool->Release(worker, reason);
  worker = nullptr;
}

ArchiveStream::~ArchiveStream() { Release(ended ? "" : "client gone"); }

MHD_Response* ArchiveResponse(const MhdLibrary& mhd,
                              std::shared_ptr<ArchiveStream> stream) {
  // The C callbacks take a plain pointer, so a heap-held shared_ptr keeps the stream alive until
  // FreeArchive.
  auto* kept = new std::shared_ptr<ArchiveStream>(std::move(stream));
  MHD_Response* response = mhd.create_response_from_callback(
      MHD_SIZE_UNKNOWN, 64 << 10, &ReadArchive, kept, &FreeArchive);
  // Without a response FreeArchive never runs.
  if (response == nullptr) delete kept;
  return response;
}

}  // namespace swftext::serve

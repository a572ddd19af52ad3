// archive_stream.h: an archive's JSON lines, from its worker to the client.
//
// The answer of PUT /archive is a callback that the HTTP library calls as
// the client can take more: each call reads what the worker has written
// so far, so the lines stream with back-pressure on the worker. The status
// line has long gone out as 200 by the end, so when the worker crashes or
// passes its deadline partway, the last line says so ({"serve_error":
// {"status": 503 or 504, ...}}): an answer cut short never passes for a
// whole one. The worker goes back to the pool at the end, or, when the
// client went away first, is replaced (it may be blocked writing).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "server/limits.h"
#include "server/mhd_library.h"
#include "server/worker_pool.h"

namespace swftext::serve {

struct ArchiveStream {
  WorkerPool* pool = nullptr;
  const Limits* limits = nullptr;
  Worker* worker = nullptr;
  std::unique_ptr<JobRun> run;
  std::string tail;  // the closing line, when there is one
  size_t tailSent = 0;
  bool ended = false;
  std::atomic<uint64_t> sent{0};

  // Gives the worker back (replaced with a reason, or as the run says).
  void Release(std::string reason);
  ~ArchiveStream();
};

// The streamed answer over stream (which it keeps alive); null on failure.
MHD_Response* ArchiveResponse(const MhdLibrary& mhd,
                              std::shared_ptr<ArchiveStream> stream);

}  // namespace swftext::serve

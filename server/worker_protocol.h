// worker_protocol.h: what the server and a worker process say to each other.
//
// Each worker has one SOCK_SEQPACKET socket to the server (fd 3 in the
// worker). A job is one message: a JSON object (what to read, how) with
// two descriptors attached, the body (readable from offset 0) and the
// write end of a pipe for the output. The worker writes the output into
// the pipe, closes it, and answers with one message, a JSON object (the
// movie's status and metadata, or the archive's counts). The server reads
// the pipe as the output arrives, so an archive's lines stream on.
//
// A worker that dies shows as the end of its socket: the server kills and
// replaces a worker that overruns its deadline, so a movie that crashes or
// hangs the reader costs its own request and nothing else.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace swftext::serve {

// The descriptor a worker finds its socket on.
inline constexpr int kWorkerSocket = 3;
// A message is at most this long (a reply's warnings are trimmed to fit).
inline constexpr size_t kMaxMessageBytes = 60 << 10;

// Sends message with up to two descriptors (-1: none); false on failure.
bool SendMessage(int socket, const std::string& message, int first = -1,
                 int second = -1);

// The next message and the descriptors it carried (-1 where none), or
// nothing at the end of the socket or on failure.
struct Received {
  std::string message;
  int first = -1;
  int second = -1;
};
std::optional<Received> ReceiveMessage(int socket);

// The job kinds.
inline constexpr const char* kJobMovie = "movie";
inline constexpr const char* kJobArchive = "archive";

}  // namespace swftext::serve

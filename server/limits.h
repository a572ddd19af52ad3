// limits.h: every bound the server keeps, each set explicitly.
//
// The HTTP library's own defaults are unlimited or have no timeout; a
// server that takes bodies from anyone sets each of them. The values here
// are the defaults of `swftext serve`, each with a command-line option.
#pragma once

#include <cstdint>

namespace swftext::serve {

struct Limits {
  // A body past this is refused with 413: on its declared Content-Length
  // before a byte is read, or as the bytes of a chunked body are counted.
  uint64_t maxBodyBytes = uint64_t{1} << 30;
  // A body kept in memory up to this, then in an unlinked temporary file.
  uint64_t memoryBodyBytes = uint64_t{1} << 20;
  // The whole body must have arrived within this (408 otherwise).
  uint32_t bodyTimeoutMillis = 30000;
  // A connection idle this long is closed (a sender that stalls outright).
  uint32_t idleTimeoutSeconds = 15;
  // A request head must have arrived this long after the connection opened
  // or its last request ended (a head sent a byte at a time).
  uint32_t headTimeoutMillis = 10000;
  // The request head: its bytes (431 beyond) and header count (431).
  uint32_t connectionMemoryBytes = 32 << 10;
  uint32_t maxHeaders = 64;
  // Open connections in all, and from one address (0: no bound of its own).
  uint32_t maxConnections = 256;
  uint32_t maxConnectionsPerAddress = 0;
  // Reading processes; requests waiting for one beyond those reading (503
  // beyond), and how long one waits (429 after).
  uint32_t workers = 4;
  uint32_t queue = 64;
  uint32_t queueWaitMillis = 10000;
  // A request's reading time, and the most X-Tika-Timeout-Millis may ask.
  uint32_t timeoutMillis = 30000;
  uint32_t maxTimeoutMillis = 300000;
  // What one movie's answer may hold in memory (422 beyond).
  uint64_t maxOutputBytes = uint64_t{256} << 20;
  // A worker is replaced after this many requests, or once it holds more
  // than this much memory after a request.
  uint64_t workerMaxRequests = 10000;
  uint64_t workerMemoryBytes = uint64_t{1} << 30;
  // SIGTERM: requests in flight may finish within this.
  uint32_t graceMillis = 10000;
};

}  // namespace swftext::serve

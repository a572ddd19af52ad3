// head_watch.h: connections whose request head does not arrive in time.
//
// The HTTP library's idle timeout is reset by every byte, so a client that
// sends a head a byte at a time holds its connection, and a thread, for as
// long as it likes; enough of them and the connection limit is reached.
// The library has no timeout for the head, so one thread watches each
// connection from its opening, and from the end of each request on it, to
// the start of the next request; past the limit the socket is shut down
// (not closed: the library closes it, and the descriptor stays its own),
// which ends the connection without an answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace swftext::serve {

class HeadWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HeadWatch(std::chrono::milliseconds limit);
  ~HeadWatch();
  HeadWatch(const HeadWatch&) = delete;
  HeadWatch& operator=(const HeadWatch&) = delete;

  // The library's connection events, keyed by its connection.
  void Opened(const void* connection, int descriptor);
  void RequestBegun(const void* connection);
  void RequestEnded(const void* connection);
  void Closed(const void* connection);

  uint64_t cut() const;

 private:
  struct Watched {
    int descriptor = -1;
    bool waiting = true;  // for a request head
    Clock::time_point since;
  };
  void Watch();

  std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<const void*, Watched> connections_;
  uint64_t cut_ = 0;
  bool end_ = false;
  std::thread thread_;
};

}  // namespace swftext::serve

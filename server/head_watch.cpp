// head_watch.cpp: one thread, a look at the waiting connections five times
// a second.
#include "server/head_watch.h"

#include <sys/socket.h>

#include <string>

#include "server/log.h"

namespace swftext::serve {

// thread_ is the last member declared, so the mutex, the map and end_ are ready before Watch runs.
HeadWatch::HeadWatch(std::chrono::milliseconds limit)
    : limit_(limit), thread_([this] { Watch(); }) {}

HeadWatch::~HeadWatch() {
  {
    // end_ changes under the mutex that Watch holds while testing it, so the wake-up cannot fall
    // between its test and its wait.
    std::lock_guard<std::mutex> hold(mutex_);
    end_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HeadWatch::Opened(const void* connection, int descriptor) {
  std::lock_guard<std::mutex> hold(mutex_);
  connections_[connection] = {descriptor, true, Clock::now()};
}

void HeadWatch::RequestBegun(const void* connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto found = connections_.find(connection); found != connections_.end()) {
    found->second.waiting = false;
  }
}

void HeadWatch::RequestEnded(const void* connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (auto found = connections_.find(connection); found != connections_.end()) {
    found->second.waiting = true;
    // On a kept connection the limit for the next head counts from here, not from the opening.
    found->second.since = Clock::now();
  }
}

void HeadWatch::Closed(const void* connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  connections_.erase(connection);
}

uint64_t HeadWatch::cut() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return cut_;
}

void HeadWatch::Watch() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!end_) {
    // The wait gives up the mutex, so events get in between looks. A limit of 10000 ms thus takes
    // effect at about 10000 to 10200 ms.
    wake_.wait_for(hold, std::chrono::milliseconds(200));
    const Clock::time_point now = Clock::now();
    for (auto& [connection, watched] : connections_) {
      if (!watched.waiting || watched.descriptor < 0 ||
          now - watched.since < limit_) {
        continue;
      }
      // Shut once; the library closes it and tells Closed.
      ::shutdown(watched.descriptor, SHUT_RDWR);
      // The entry stays until Closed erases it; -1 keeps later looks from shutting and counting it
      // again.
      watched.descriptor = -1;
      cut_++;
      LogLine("a connection sent no whole request head within " +
              std::to_string(limit_.count()) + " ms: closed");
    }
  }
}

}  // namespace swftext::serve

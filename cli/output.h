// output.h: where the text goes, with every write checked.
//
// A write that fails (a full disk, a closed pipe) ends the batch: there is
// no point reading on when nothing can be delivered. The failure is kept,
// so that it is reported once; a closed pipe (EPIPE, when SIGPIPE is
// ignored, as under a JVM that launched swftext) is reported by the exit
// status alone, as the reader went away on purpose.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace swftext {

class Output {
 public:
  // name: how messages call the destination ("standard output", a path).
  Output(std::FILE* stream, std::string name)
      : stream_(stream), name_(std::move(name)) {}

  // False once a write has failed, then and ever after.
  bool Write(std::string_view bytes);
  bool Flush();
  // Flushes and closes a stream that is not standard output.
  bool Close();

  bool failed() const { return failed_; }
  // "NAME: what went wrong", or empty for a closed pipe or no failure.
  std::string Problem() const;

 private:
  bool Fail();

  std::FILE* stream_;
  std::string name_;
  std::atomic<bool> failed_{false};
  int error_ = 0;
};

}  // namespace swftext

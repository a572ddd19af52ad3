// console.h: swftext's standard error: messages, traces and the progress
// line.
//
// Every line written to standard error goes through the Console, from any
// thread, so that lines never mix and the progress line (when there is
// one) is cleared before a line and drawn again after it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace swftext {

class Console {
 public:
  explicit Console(std::FILE* stream = stderr) : stream_(stream) {}

  // "swftext: " and the message.
  void Message(std::string_view message);
  // A line as it is.
  void Line(std::string_view line);
  // Replaces the progress line (drawn without a newline); empty clears it.
  void Progress(std::string_view line);

 private:
  void ClearProgressLocked();
  void DrawProgressLocked();

  std::FILE* stream_;
  std::mutex mutex_;
  std::string progress_;
  bool progressShown_ = false;
};

}  // namespace swftext

// console.cpp: serialised lines and a redrawn progress line.
#include "cli/console.h"

namespace swftext {

void Console::ClearProgressLocked() {
  if (!progressShown_) return;
  // Back to the line's start and erase it (ANSI EL).
  std::fputs("\r\x1b[K", stream_);
  progressShown_ = false;
}

void Console::DrawProgressLocked() {
  if (progress_.empty()) return;
  std::fwrite(progress_.data(), 1, progress_.size(), stream_);
  progressShown_ = true;
}

void Console::Message(std::string_view message) {
  std::string line = "swftext: ";
  line += message;
  Line(line);
}

void Console::Line(std::string_view line) {
  std::lock_guard<std::mutex> hold(mutex_);
  ClearProgressLocked();
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fputc('\n', stream_);
  DrawProgressLocked();
  std::fflush(stream_);
}

void Console::Progress(std::string_view line) {
  std::lock_guard<std::mutex> hold(mutex_);
  ClearProgressLocked();
  progress_ = line;
  DrawProgressLocked();
  std::fflush(stream_);
}

}  // namespace swftext

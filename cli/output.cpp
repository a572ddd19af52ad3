// output.cpp: checked writes.
#include "cli/output.h"

#include <cerrno>
#include <cstring>

namespace swftext {

bool Output::Fail() {
  // The first failure's code is kept; EIO stands in when the C library left errno at zero.
  if (!failed_) error_ = errno != 0 ? errno : EIO;
  failed_ = true;
  return false;
}

bool Output::Write(std::string_view bytes) {
  if (failed_) return false;
  if (bytes.empty()) return true;
  // Cleared so that Fail cannot pick up a stale code from an earlier call.
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    return Fail();
  }
  return true;
}

bool Output::Flush() {
  if (failed_) return false;
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) return Fail();
  return true;
}

bool Output::Close() {
  const bool flushed = Flush();
  // stdout is only flushed, and stays open for the rest of the process.
  if (stream_ == stdout) return flushed;
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!closed && !failed_) return Fail();
  return flushed && closed;
}

std::string Output::Problem() const {
  // A reader that closed its pipe early yields no message, though failed_ stays set.
  if (!failed_ || error_ == EPIPE) return {};
  return name_ + ": " + std::strerror(error_);
}

}  // namespace swftext

// named_stream.h: a FIFO or a device named by its path, opened once.
//
// A named pipe delivers its bytes once, to the one who opened it: opened
// again by path it waits for a new writer, and what was read ahead to tell
// an archive from a movie is gone. So such an input is opened once, its
// first bytes looked at as those of standard input are (piped_input.h),
// and the descriptor, which then delivers the input whole, is what its
// reader reads: an archive's records, or the movie spooled.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_format.h"

namespace kxhost {
class Spool;
}

namespace swftext {

class NamedStream {
 public:
  // Opens path (waiting, as any reader of a FIFO does, for a writer) and
  // looks at its first bytes, but not those of a terminal. Null, with
  // *error set, when it cannot be opened.
  static std::shared_ptr<NamedStream> Open(const std::string& path,
                                           std::string* error);
  ~NamedStream();
  NamedStream(const NamedStream&) = delete;
  NamedStream& operator=(const NamedStream&) = delete;

  kxarchive::ArchiveFormat format() const { return format_; }
  // The descriptor, for a reader that closes it; -1 after.
  int Release();
  // The rest of the input into spool, up to the longest a movie can be.
  // Empty, or why not.
  std::string SpoolInto(kxhost::Spool& spool);

 private:
  NamedStream(int fd, kxarchive::ArchiveFormat format)
      : fd_(fd), format_(format) {}

  int fd_;
  kxarchive::ArchiveFormat format_;
};

// Whether path names a FIFO or a character device: not standard input
// ("-") or a descriptor's name (/dev/fd/N), which PeekPipedInput looks at.
bool IsNamedStream(const std::string& path);

}  // namespace swftext

// posix_file.h: a HostFile over a file on disk.
//
// The command-line host's root file. Reads use pread at the stream's own
// 64-bit position, so nothing else moving the descriptor matters. The length
// is asked of the file at each seek from the end, so a file that grows while
// open is seen whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kxhost/host_stream.h"

namespace kxhost {

// Reads up to size bytes of descriptor at offset, going on after short and
// interrupted reads: the count read (less only at the end of the file), or
// -1 with errno set.
ssize_t ReadFullyAt(int descriptor, void* buffer, size_t size, off_t offset);

class PosixFile final : public HostStream {
 public:
  // Opens path for reading as a new file of the family, or answers null
  // and, when error is given, a message naming the path and the cause.
  // Only regular files are accepted: a directory or a device is refused.
  static HostFile* Open(StreamFamily& family, const std::string& path,
                        std::string* error);

  // A new file of the family over descriptor (a regular file open for
  // reading), which it owns from now on and closes with itself.
  static HostFile* Adopt(StreamFamily& family, int descriptor);

  ~PosixFile() override;

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }
  int32_t DoClose() override;

 private:
  PosixFile(StreamFamily& family, int descriptor);

  int descriptor_;
  uint64_t position_ = 0;
};

}  // namespace kxhost

// posix_file.cpp: open, pread, fstat and close.
#include "kxhost/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "kxhost/seek_target.h"

namespace kxhost {

// Serves file bytes by explicit offset, so that reads do not depend on the descriptor's own
// offset. PosixFile gets its descriptor through Open, which vets the file type, or through Adopt,
// which does not; after that DoRead and DoSeek alone move position_. ReadFullyAt does the same job
// for callers without a stream, but a failure there answers -1 even when part of the buffer is
// already filled.
ssize_t ReadFullyAt(int descriptor, void* buffer, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(descriptor, static_cast<uint8_t*>(buffer) + done, size - done,
                offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

namespace {

// Answers of the stream's routines when the system call fails.
constexpr int32_t kSystemFailure = 1;

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

void SetError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

}  // namespace

PosixFile::PosixFile(StreamFamily& family, int descriptor)
    : HostStream(family, "file"), descriptor_(descriptor) {}

PosixFile::~PosixFile() {
  // DoClose leaves -1 here, so a stream that was closed is not closed twice; by then the number
  // may belong to another open file.
  if (descriptor_ >= 0) ::close(descriptor_);
}

HostFile* PosixFile::Open(StreamFamily& family, const std::string& path,
                          std::string* error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    SetError(error, "cannot open " + path + ": " + ErrnoText(errno));
    return nullptr;
  }
  // A read-only open of a directory succeeds, so the type has to be checked. Asking the
  // descriptor, not the path, checks the very file that was opened.
  struct stat status {};
  std::string refusal;
  if (::fstat(descriptor, &status) != 0) {
    refusal = "cannot read the status of " + path + ": " + ErrnoText(errno);
  } else if (S_ISDIR(status.st_mode)) {
    refusal = "cannot read " + path + ": it is a directory";
  } else if (!S_ISREG(status.st_mode)) {
    refusal = "cannot read " + path + ": not a regular file";
  }
  if (!refusal.empty()) {
    ::close(descriptor);
    SetError(error, std::move(refusal));
    return nullptr;
  }
  return (new PosixFile(family, descriptor))->file();
}

HostFile* PosixFile::Adopt(StreamFamily& family, int descriptor) {
  return (new PosixFile(family, descriptor))->file();
}

int32_t PosixFile::DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) {
  *bytesRead = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // A regular file may still answer short (a signal, a file being written);
  // read on until the request is met or the end is reached.
  while (*bytesRead < size) {
    const uint64_t at = position_ + *bytesRead;
    // A seek may leave position_ beyond what off_t can hold; that is treated as the end of the
    // file: success with no further bytes.
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t count = ::pread(descriptor_, out + *bytesRead,
                                  size - *bytesRead, static_cast<off_t>(at));
    if (count < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure are in the buffer and in *bytesRead, so the position moves
      // past them as well.
      position_ += *bytesRead;
      return kSystemFailure;
    }
    if (count == 0) break;
    *bytesRead += static_cast<uint32_t>(count);
  }
  position_ += *bytesRead;
  return 0;
}

int32_t PosixFile::DoSeek(int32_t origin, int64_t offset) {
  uint64_t length = 0;
  // Only a seek from the end needs the length: in a file of 100 bytes, offset -10 lands on 90. A
  // refused seek leaves position_ as it was, since SeekTarget writes it only on success.
  if (origin == HOST_SEEK_END) {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) return kSystemFailure;
    length = static_cast<uint64_t>(status.st_size);
  }
  return SeekTarget(origin, offset, length, &position_) ? 0 : kSystemFailure;
}

int32_t PosixFile::DoClose() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return ::close(descriptor) == 0 ? 0 : kSystemFailure;
}

}  // namespace kxhost

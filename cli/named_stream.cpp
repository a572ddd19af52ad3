// named_stream.cpp: a named pipe's one opening, looked into and kept.
#include "cli/named_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cli/piped_input.h"
#include "kxhost/spool_file.h"

namespace swftext {

namespace {

// As the movie reader bounds a stream: a SWF's length field is 32 bits.
constexpr uint64_t kMaxMovieBytes = UINT32_MAX;

bool NamesDescriptor(const std::string& path) {
  return path == "-" || path == "/dev/stdin" || path.starts_with("/dev/fd/") ||
         path.starts_with("/proc/self/fd/");
}

}  // namespace

bool IsNamedStream(const std::string& path) {
  if (NamesDescriptor(path)) return false;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

std::shared_ptr<NamedStream> NamedStream::Open(const std::string& path,
                                               std::string* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // A terminal is typed into: nothing is read ahead of its reader.
  const kxarchive::ArchiveFormat format =
      ::isatty(fd) == 1 ? kxarchive::ArchiveFormat::None : PeekStream(fd);
  return std::shared_ptr<NamedStream>(new NamedStream(fd, format));
}

NamedStream::~NamedStream() {
  if (fd_ >= 0) ::close(fd_);
}

int NamedStream::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string NamedStream::SpoolInto(kxhost::Spool& spool) {
  if (fd_ < 0) return "read already";
  std::string error;
  bool tooLong = false;
  const bool kept = spool.AppendFrom(fd_, &error, kMaxMovieBytes, &tooLong);
  ::close(Release());
  if (!kept) return error;
  if (tooLong) {
    return "more than " + std::to_string(kMaxMovieBytes) +
           " bytes, longer than a SWF movie can be";
  }
  return {};
}

}  // namespace swftext

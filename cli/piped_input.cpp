// piped_input.cpp: the first bytes of a pipe, read and handed on.
#include "cli/piped_input.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace swftext {

namespace {

constexpr size_t kPeekBytes = 4096;

// The descriptor that path names, or -1.
int DescriptorOf(const std::string& path) {
  if (path == "-" || path == "/dev/stdin") return STDIN_FILENO;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    int fd = -1;
    const char* first = path.data() + prefix.size();
    const char* last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, fd);
    if (error == std::errc() && end == last && first != last) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Copies from to into until from ends or into is closed (then write fails:
// SIGPIPE is blocked on this thread, so it is only an error here).
void CopyRest(int from, int into) {
  bool splicing = true;
  std::vector<uint8_t> buffer;
  for (;;) {
    if (splicing) {
      const ssize_t moved = ::splice(from, nullptr, into, nullptr,
                                     size_t{1} << 16, SPLICE_F_MOVE);
      if (moved > 0) continue;
      if (moved == 0) return;
      if (errno == EINTR) continue;
      if (errno != EINVAL) return;
      splicing = false;  // a source that cannot splice: read and write
      buffer.resize(size_t{1} << 16);
    }
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !WriteAll(into, buffer.data(), static_cast<size_t>(got))) {
      return;
    }
  }
}

}  // namespace

kxarchive::ArchiveFormat PeekPipedInput(const std::string& path) {
  const int fd = DescriptorOf(path);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) return kxarchive::ArchiveFormat::None;
  if (S_ISREG(status.st_mode)) {
    // Standard input from a file: read where it stands, leaving it there.
    uint8_t start[kPeekBytes];
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t got = at < 0 ? -1 : ::pread(fd, start, sizeof start, at);
    return got > 0 ? kxarchive::DetectArchiveFormat(start, static_cast<size_t>(got))
                   : kxarchive::ArchiveFormat::None;
  }
  // A terminal is typed into: nothing is read ahead of its reader.
  if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)) {
    return kxarchive::ArchiveFormat::None;
  }
  return PeekStream(fd);
}

kxarchive::ArchiveFormat PeekStream(int fd) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return kxarchive::ArchiveFormat::None;
  const int source = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (source < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return kxarchive::ArchiveFormat::None;
  }
  // The thread reads the first bytes itself: when it cannot start, none
  // has been read.
  std::promise<std::vector<uint8_t>> peeked;
  std::future<std::vector<uint8_t>> first = peeked.get_future();
  try {
    std::thread([source, into = pipeEnds[1], peeked = std::move(peeked)]() mutable {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      std::vector<uint8_t> bytes(kPeekBytes);
      size_t count = 0;
      while (count < bytes.size()) {
        const ssize_t got = ::read(source, bytes.data() + count, bytes.size() - count);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        count += static_cast<size_t>(got);
      }
      bytes.resize(count);
      // A new pipe holds 64 kB: these go in at once, before anyone reads.
      const bool put = WriteAll(into, bytes.data(), bytes.size());
      peeked.set_value(std::move(bytes));
      if (put) CopyRest(source, into);
      ::close(source);
      ::close(into);
    }).detach();
  } catch (const std::system_error&) {
    ::close(source);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return kxarchive::ArchiveFormat::None;
  }
  const std::vector<uint8_t> bytes = first.get();
  // From here on the input is the new pipe.
  ::dup2(pipeEnds[0], fd);
  ::close(pipeEnds[0]);
  return kxarchive::DetectArchiveFormat(bytes.data(), bytes.size());
}

}  // namespace swftext

// spool.cpp: a byte queue that moves to an unnamed file past its bound.
#include "cli/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace swftext {

namespace {

constexpr size_t kCopyBytes = size_t{1} << 16;

// An unnamed file in the temporary folder: never visible under a name, so
// nothing is left behind however the process ends.
int OpenTemporary() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // A file system without O_TMPFILE: a named file, unlinked at once.
  std::string name = std::string(folder) + "/swftext-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

bool WriteAt(int fd, const char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

}  // namespace

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool Spool::OpenFile() {
  if (fd_ < 0 && !inMemory_) fd_ = OpenTemporary();
  if (fd_ < 0) inMemory_ = true;
  return fd_ >= 0;
}

bool Spool::Spill() {
  if (memory_.empty() || !OpenFile()) return true;
  if (!WriteAt(fd_, memory_.data(), memory_.size(), spilled_)) {
    failed_ = true;
    return false;
  }
  spilled_ += memory_.size();
  memory_.clear();
  // Held memory is given back: a spilled spool keeps at most its bound.
  if (memory_.capacity() > holdBytes_) memory_.shrink_to_fit();
  return true;
}

bool Spool::Append(std::string_view bytes) {
  if (failed_) return false;
  if (memory_.size() + bytes.size() > holdBytes_ && !Spill()) return false;
  if (bytes.size() > holdBytes_ && OpenFile()) {
    if (!WriteAt(fd_, bytes.data(), bytes.size(), spilled_)) {
      failed_ = true;
      return false;
    }
    spilled_ += bytes.size();
    return true;
  }
  memory_.append(bytes);
  return true;
}

template <typename Each>
bool Spool::ForEachPiece(Each each) {
  if (failed_) return false;
  if (spilled_ > 0) {
    std::vector<char> buffer(kCopyBytes);
    for (uint64_t at = 0; at < spilled_;) {
      const size_t want =
          static_cast<size_t>(std::min<uint64_t>(kCopyBytes, spilled_ - at));
      const ssize_t got =
          ::pread(fd_, buffer.data(), want, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      if (!each(std::string_view(buffer.data(), static_cast<size_t>(got)))) {
        return false;
      }
      at += static_cast<uint64_t>(got);
    }
  }
  return memory_.empty() || each(std::string_view(memory_));
}

bool Spool::Append(Spool& other) {
  return other.ForEachPiece(
      [this](std::string_view piece) { return Append(piece); });
}

bool Spool::SpillBeyond(size_t bytes) {
  return memory_.size() <= bytes || Spill();
}

bool Spool::CopyTo(const std::function<bool(std::string_view)>& write) {
  return ForEachPiece(write);
}

void Spool::Clear() {
  memory_.clear();
  spilled_ = 0;
  failed_ = false;
}

}  // namespace swftext

// payload_spool.cpp: the memory part, the spill and reads back.
#include "archive/payload_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kxarchive {

namespace {

// Returns an open descriptor that the caller must close, or -1 with errno left for Spill() to
// report. An empty TMPDIR counts as unset.
int OpenTemporary() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string name = std::string(folder) + "/swftext-payload-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal is simply repeated.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t done = ::write(fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

PayloadSpool::~PayloadSpool() {
  if (fd_ >= 0) ::close(fd_);
}

bool PayloadSpool::Spill() {
  fd_ = OpenTemporary();
  if (fd_ < 0) {
    error_ =
        std::string("cannot open a temporary file: ") + std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd_, memory_.data(), memory_.size())) {
    error_ =
        std::string("cannot write the temporary file: ") + std::strerror(errno);
    return false;
  }
  // Swapping with an empty vector frees the storage; clear() would keep the capacity, and the
  // memory with it.
  std::vector<uint8_t>().swap(memory_);
  return true;
}

void PayloadSpool::Reserve(uint64_t expected) {
  if (fd_ < 0 && expected <= bound_)
    memory_.reserve(static_cast<size_t>(expected));
}

void PayloadSpool::Write(std::span<const uint8_t> bytes) {
  if (!error_.empty() || bytes.empty()) return;
  // A payload of exactly bound_ bytes stays in memory; one byte more moves it to the file for
  // good. A failure is kept in error_ and turns later writes into no-ops.
  if (fd_ < 0 && size_ + bytes.size() > bound_ && !Spill()) return;
  if (fd_ >= 0) {
    if (!WriteAll(fd_, bytes.data(), bytes.size())) {
      error_ = std::string("cannot write the temporary file: ") +
               std::strerror(errno);
      return;
    }
  } else {
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
  }
  size_ += bytes.size();
}

bool PayloadSpool::CopyOut(uint64_t position, uint8_t* out,
                           size_t count) const {
  // Subtracting, rather than adding position and count, keeps a huge count from wrapping past the
  // check.
  if (position > size_ || count > size_ - position) return false;
  if (fd_ < 0) {
    std::memcpy(out, memory_.data() + position, count);
    return true;
  }
  while (count > 0) {
    // pread leaves the file offset alone, so a read between two writes does not move the place
    // where the next Write() appends.
    const ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    position += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

std::optional<std::vector<uint8_t>> PayloadSpool::Bytes() const {
  if (fd_ < 0) return memory_;
  std::vector<uint8_t> all(static_cast<size_t>(size_));
  if (!CopyOut(0, all.data(), all.size())) return std::nullopt;
  return all;
}

}  // namespace kxarchive

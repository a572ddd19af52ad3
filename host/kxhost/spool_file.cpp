// spool_file.cpp: memory first, then an unlinked temporary file.
#include "kxhost/spool_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kxhost/memory_file.h"
#include "kxhost/posix_file.h"

namespace kxhost {

namespace {

// Bytes kept in memory, seen through a MemoryFile without being copied.
class SpooledContent final : public MemoryContent {
 public:
  explicit SpooledContent(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const override {
    std::memcpy(out, bytes_.data() + position, count);
  }

 private:
  // A reference, so the vector must outlive this object, and whatever empties it also empties the
  // file that reads through it.
  const std::vector<uint8_t>& bytes_;
};

// Writes at the descriptor's current offset and goes on after a partial write: if 60 of 100 bytes
// are taken, the next round offers the other 40. On false, errno still holds the cause for the
// caller's message.
bool WriteAll(int descriptor, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(descriptor, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

}  // namespace

Spool::Spool(uint64_t memoryBytes, std::string folder)
    : memoryBytes_(memoryBytes), folder_(std::move(folder)) {
  // An unset TMPDIR and an empty one both lead to /tmp. The folder is not touched until the bytes
  // outgrow memory.
  if (folder_.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    folder_ = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }
}

Spool::~Spool() {
  // The temporary file has no name left, so the system frees its space once this descriptor and
  // those derived from it are closed.
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool Spool::MoveToFile(std::string* error) {
  // O_TMPFILE has no name to remove; where the file system cannot do it,
  // mkstemp and an unlink at once.
  int descriptor =
      ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    std::string name = folder_ + "/spool.XXXXXX";
    // mkostemp writes the chosen name over the X's in place, which is why the unlink below finds
    // the right file.
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) ::unlink(name.c_str());
  }
  if (descriptor < 0) {
    *error = "cannot make a temporary file in " + folder_ + ": " +
             std::strerror(errno);
    return false;
  }
  if (!WriteAll(descriptor, memory_.data(), memory_.size())) {
    *error = "cannot write a temporary file in " + folder_ + ": " +
             std::strerror(errno);
    ::close(descriptor);
    return false;
  }
  // Set only after all the bytes are written, so a failure above leaves the spool in memory with
  // its contents intact.
  descriptor_ = descriptor;
  memory_ = {};
  return true;
}

void Spool::Reserve(uint64_t bytes) {
  // The figure is a total, not an addition. A larger one than memoryBytes_ is ignored, since that
  // many bytes would end up in the file.
  if (inMemory() && bytes <= memoryBytes_) {
    memory_.reserve(static_cast<size_t>(bytes));
  }
}

bool Spool::Append(const void* data, size_t size, std::string* error) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The limit itself still fits: with memoryBytes_ 100 and 90 bytes held, 10 more stay in memory,
  // while 11 more first move the 90 to the file.
  if (inMemory() && size_ + size > memoryBytes_ && !MoveToFile(error)) {
    return false;
  }
  // Asked again because MoveToFile may just have switched the spool to its file.
  if (inMemory()) {
    memory_.insert(memory_.end(), bytes, bytes + size);
  } else if (!WriteAll(descriptor_, bytes, size)) {
    *error = "cannot write a temporary file in " + folder_ + ": " +
             std::strerror(errno);
    return false;
  }
  size_ += size;
  return true;
}

bool Spool::AppendFrom(int descriptor, std::string* error, uint64_t maxBytes,
                       bool* truncated) {
  if (truncated != nullptr) *truncated = false;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[1u << 16]);
  uint64_t taken = 0;
  for (;;) {
    // With maxBytes 100000 the first read asks for 65536 bytes and, if it gets them all, the next
    // for 34464. A maxBytes of 0 goes straight to the probe.
    const auto room =
        static_cast<size_t>(std::min<uint64_t>(1u << 16, maxBytes - taken));
    if (room == 0) {
      // One byte more tells a stream that ends here from a longer one.
      uint8_t probe;
      // The probed byte is taken from the descriptor and not stored, so a caller that reads on
      // afterwards has lost it.
      ssize_t got;
      do got = ::read(descriptor, &probe, 1);
      while (got < 0 && errno == EINTR);
      if (got > 0 && truncated != nullptr) *truncated = true;
      return true;
    }
    const ssize_t got = ::read(descriptor, chunk.get(), room);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (!Append(chunk.get(), static_cast<size_t>(got), error)) return false;
    taken += static_cast<uint64_t>(got);
  }
}

ssize_t Spool::ReadAt(uint64_t offset, void* out, size_t count) const {
  // Checked first so that size_ - offset cannot wrap. With 100 bytes held, asking for 64 at offset
  // 90 gives 10.
  if (offset >= size_) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
  if (inMemory()) {
    std::memcpy(out, memory_.data() + offset, count);
    return static_cast<ssize_t>(count);
  }
  // Reading at an explicit offset leaves the descriptor's own offset at the end, where Append
  // writes next.
  return ReadFullyAt(descriptor_, out, count, static_cast<off_t>(offset));
}

HostFile* Spool::OpenFile(StreamFamily& family) const {
  if (inMemory()) {
    // The file reads memory_ itself, so the spool must outlive it and must not move to disk while
    // it is open.
    return MemoryFile::Open(family, std::make_shared<SpooledContent>(memory_));
  }
  // The duplicate shares its offset with descriptor_, which does no harm because PosixFile reads
  // at a position of its own. PosixFile closes the duplicate, and the spool keeps the original.
  const int descriptor = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  return PosixFile::Adopt(family, descriptor);
}

int Spool::Descriptor(std::string* error) const {
  if (!inMemory()) {
    // Its own open file description, so that its offset is its own.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
    const int descriptor = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      *error = std::string("cannot open the spooled bytes again: ") +
               std::strerror(errno);
    }
    return descriptor;
  }
  // This is a copy of the bytes held now; later appends do not reach it. The writing leaves the
  // offset at the end, hence the seek back to 0 for the receiver.
  const int descriptor = ::memfd_create("spool", MFD_CLOEXEC);
  if (descriptor < 0 || !WriteAll(descriptor, memory_.data(), memory_.size()) ||
      ::lseek(descriptor, 0, SEEK_SET) != 0) {
    *error = std::string("cannot hand the spooled bytes on: ") +
             std::strerror(errno);
    // Closed after the message is built, since close may change errno.
    if (descriptor >= 0) ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace kxhost

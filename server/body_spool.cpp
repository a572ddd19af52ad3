// body_spool.cpp: memory first, then an unlinked temporary file.
#include "server/body_spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace swftext::serve {

namespace {

// One write may take only part of the bytes, so the loop moves on by what was taken: of 100 bytes
// with 60 written, the next call offers the last 40. An interrupted call is repeated with nothing
// moved. On false, errno still holds the reason for the caller's message.
bool WriteAll(int descriptor, const char* data, size_t size) {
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

// A TMPDIR that is set but empty counts as unset.
std::string Folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

// O_TMPFILE has no name to remove; where the file system cannot do it,
// mkstemp and an unlink at once.
int TemporaryFile(std::string* error) {
  const std::string folder = Folder();
  int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    std::string name = folder + "/swftext-serve.XXXXXX";
    // mkostemp writes the real name over the X's in place, so the unlink after it removes the file
    // just made.
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) ::unlink(name.c_str());
  }
  if (descriptor < 0) {
    *error = "cannot make a temporary file in " + folder + ": " +
             std::strerror(errno);
  }
  return descriptor;
}

}  // namespace

BodySpool::BodySpool(uint64_t memoryBytes) : memoryBytes_(memoryBytes) {}

BodySpool::~BodySpool() {
  if (file_ >= 0) ::close(file_);
}

bool BodySpool::Append(const char* data, size_t size, std::string* error) {
  // The bound is inclusive: with 100 allowed and 60 held, 40 more stay in memory, and one byte
  // beyond that moves everything to the file. The bytes held go first to keep the order, and later
  // pieces go straight to the file.
  if (file_ < 0 && size_ + size > memoryBytes_) {
    file_ = TemporaryFile(error);
    if (file_ < 0) return false;
    if (!WriteAll(file_, memory_.data(), memory_.size())) {
      *error = std::string("cannot write the temporary file: ") +
               std::strerror(errno);
      return false;
    }
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<char>().swap(memory_);
  }
  if (file_ >= 0) {
    if (!WriteAll(file_, data, size)) {
      *error = std::string("cannot write the temporary file: ") +
               std::strerror(errno);
      return false;
    }
  } else {
    memory_.insert(memory_.end(), data, data + size);
  }
  size_ += size;
  return true;
}

int BodySpool::Descriptor(std::string* error) const {
  if (file_ >= 0) {
    // Its own open file description, so that its offset is its own.
    const std::string self = "/proc/self/fd/" + std::to_string(file_);
    const int descriptor = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
      *error =
          std::string("cannot open the body again: ") + std::strerror(errno);
    }
    return descriptor;
  }
  const int descriptor = ::memfd_create("swftext-serve-body", MFD_CLOEXEC);
  // Writing leaves the offset at the end, so it is set back to 0 for the reader.
  if (descriptor < 0 || !WriteAll(descriptor, memory_.data(), memory_.size()) ||
      ::lseek(descriptor, 0, SEEK_SET) != 0) {
    *error = std::string("cannot hand the body on: ") + std::strerror(errno);
    if (descriptor >= 0) ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace swftext::serve

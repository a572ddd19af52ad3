// body_spool.h: a request body as it arrives, handed to a worker as a file.
//
// The bytes stay in memory up to a bound, and from there on go to a
// temporary file in $TMPDIR (else /tmp), made with O_TMPFILE or unlinked
// at once, so nothing is left behind however the server ends. A worker
// reads the body through a descriptor (TakeDescriptor): the temporary file
// itself, or for a body in memory an anonymous memory file written once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swftext::serve {

class BodySpool {
 public:
  explicit BodySpool(uint64_t memoryBytes);
  ~BodySpool();
  BodySpool(const BodySpool&) = delete;
  BodySpool& operator=(const BodySpool&) = delete;

  // Keeps size more bytes; false, with the reason, when the temporary file
  // cannot be made or written.
  bool Append(const char* data, size_t size, std::string* error);
  uint64_t size() const { return size_; }
  // A readable descriptor over the whole body at offset 0, which the
  // caller closes; -1 with the reason when none can be made.
  int Descriptor(std::string* error) const;

 private:
  uint64_t memoryBytes_;
  std::vector<char> memory_;
  int file_ = -1;
  uint64_t size_ = 0;
};

}  // namespace swftext::serve

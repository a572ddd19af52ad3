// range_stream.cpp: reads of a byte range, relative to its start.
#include "kxhost/range_stream.h"

#include <algorithm>

#include "kxhost/seek_target.h"

namespace kxhost {

// Maps reads and seeks within a byte window onto its source. The constructor fixes start_ and
// length_, DoSeek moves position_ without touching the source, and DoRead adds start_ to find the
// source's bytes. Over a source of 100 bytes, a range from 10 to 500 becomes start_ 10 and length_
// 90.
RangeStream::RangeStream(StreamFamily& family,
                         const HostRangeDescriptor& descriptor)
    : HostStream(family, "range"), source_(descriptor.file) {
  uint64_t end = descriptor.end;
  if (uint64_t sourceLength = 0; source_.Length(&sourceLength)) {
    end = std::min(end, sourceLength);
  }
  start_ = std::min(descriptor.start, end);
  length_ = end - start_;
}

RangeStream* RangeStream::Open(StreamFamily& family,
                               const HostRangeDescriptor& descriptor) {
  if (descriptor.file == nullptr) return nullptr;
  return new RangeStream(family, descriptor);
}

int32_t RangeStream::DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) {
  *bytesRead = 0;
  // Must come before the subtraction below, which would wrap for a position past the end.
  if (position_ >= length_) return 0;
  const auto wanted =
      static_cast<uint32_t>(std::min<uint64_t>(size, length_ - position_));
  const int32_t result =
      source_.ReadAt(start_ + position_, buffer, wanted, bytesRead);
  // Advances on failure too, as *bytesRead then still counts what was delivered.
  position_ += *bytesRead;
  return result;
}

int32_t RangeStream::DoSeek(int32_t origin, int64_t offset) {
  return SeekTarget(origin, offset, length_, &position_) ? 0 : 1;
}

}  // namespace kxhost

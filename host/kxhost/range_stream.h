// range_stream.h: a window of bytes [start, end) of another HostFile.
//
// What openDerived builds for HOST_DERIVED_RANGE. Positions are counted from
// start. end is clamped to the source's length when the source can tell it,
// so a descriptor that overstates the file does not invent bytes; a start
// past the end gives an empty range. The range does not own its source and
// leaves it open when it closes.
#pragma once

#include <cstdint>

#include "kxhost/host_stream.h"
#include "kxhost/source_reader.h"

namespace kxhost {

class RangeStream final : public HostStream {
 public:
  // A new stream of the family over descriptor.file, which must outlive it.
  static RangeStream* Open(StreamFamily& family,
                           const HostRangeDescriptor& descriptor);

  uint64_t length() const { return length_; }

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }

 private:
  RangeStream(StreamFamily& family, const HostRangeDescriptor& descriptor);

  SourceReader source_;
  uint64_t start_;
  uint64_t length_;
  uint64_t position_ = 0;  // from start_; may lie past the end
};

}  // namespace kxhost

// source_reader.h: reading the HostFile that a derived stream is built on.
//
// A derived stream's source may be any HostFile, the toolkit's or a foreign
// host's, so it is driven only through its slots: the 64-bit routines when
// its query allows them and both are present, the 32-bit ones otherwise.
// Nothing about the source's position is assumed between calls; every read
// seeks first, as the source may be shared with its other readers.
#pragma once

#include <cstdint>

#include "kx_swf/host_abi.h"

namespace kxhost {

class SourceReader {
 public:
  explicit SourceReader(HostFile* source);

  HostFile* source() const { return source_; }
  bool widePositions() const { return wide_; }

  // Reads up to size bytes at position into buffer, calling the source again
  // after a short read until size is met or it delivers nothing. *got
  // receives the bytes delivered, also when the answer is nonzero (the
  // source's failure, or a position the 32-bit routines cannot reach).
  int32_t ReadAt(uint64_t position, void* buffer, uint32_t size, uint32_t* got);

  // The source's length, seeking to its end and back again. False when the
  // source cannot say.
  bool Length(uint64_t* length);

 private:
  int32_t Seek(int32_t origin, uint64_t position);
  int32_t Tell(uint64_t* position);

  HostFile* source_;
  bool wide_;
};

}  // namespace kxhost

// byte_sink.h: where decoded bytes of a record go, a piece at a time.
//
// The layers of a record (its block, the HTTP message inside, the chunked
// transfer coding, the content coding) are pushed through one after the
// other, so a record is never held whole in more than one form.
#pragma once

#include <cstdint>
#include <span>

namespace kxarchive {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // No more bytes follow.
  virtual void Finish() {}
  // Whether more bytes would be thrown away: a stage that makes many
  // bytes of few (an inflater) stops then, so a small bomb costs little.
  virtual bool Sated() const { return false; }
};

// Throws everything away: the blocks of records that are not read.
class NullSink final : public ByteSink {
 public:
  void Write(std::span<const uint8_t>) override {}
};

}  // namespace kxarchive

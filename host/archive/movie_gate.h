// movie_gate.h: keeps a payload only when it begins like a SWF movie.
//
// The signature decides, not the Content-Type: servers sent error pages as
// application/x-shockwave-flash and movies as text/plain. A payload that
// is no movie is dropped as it streams, so a large video costs no memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/byte_sink.h"
#include "archive/payload_spool.h"

namespace kxarchive {

class MovieGate final : public ByteSink {
 public:
  // expected: about how large a payload will be (the record's block), so
  // that the spool is allocated once; 0 when not known.
  MovieGate(uint64_t memoryBound, uint64_t maxBytes, uint64_t expected = 0)
      : memoryBound_(memoryBound), maxBytes_(maxBytes), expected_(expected) {}

  void Write(std::span<const uint8_t> bytes) override;
  void Finish() override;
  bool Sated() const override {
    return decided_ && (!movie_ || !error_.empty());
  }

  // After Finish: the movie, or null when the payload is none.
  std::shared_ptr<PayloadSpool> TakeMovie() { return std::move(movie_); }
  uint64_t bytes() const { return bytes_; }
  // Why the payload is no movie ("empty", "it begins 3C 21 44 ...").
  const std::string& refusal() const { return refusal_; }
  // The movie goes past maxBytes, or could not be spooled.
  const std::string& error() const { return error_; }
  // The movie could not be spooled (its temporary file failed).
  bool spoolFailed() const { return spoolFailed_; }

 private:
  void Decide();

  uint64_t memoryBound_;
  uint64_t maxBytes_;
  uint64_t expected_;
  uint8_t start_[8] = {};
  size_t held_ = 0;
  bool decided_ = false;
  uint64_t bytes_ = 0;
  std::shared_ptr<PayloadSpool> movie_;
  std::string refusal_;
  std::string error_;
  bool spoolFailed_ = false;
};

}  // namespace kxarchive

// movie_gate.cpp: the signature check and the size bound.
#include "archive/movie_gate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kxarchive {

namespace {

constexpr size_t kSignatureBytes = 3;

bool IsSignature(const uint8_t* bytes) {
  return (bytes[0] == 'F' || bytes[0] == 'C' || bytes[0] == 'Z') &&
         bytes[1] == 'W' && bytes[2] == 'S';
}

}  // namespace

void MovieGate::Decide() {
  decided_ = true;
  if (held_ >= kSignatureBytes && IsSignature(start_)) {
    movie_ = std::make_shared<PayloadSpool>(memoryBound_);
    movie_->Reserve(std::min(expected_, maxBytes_));
    movie_->Write({start_, held_});
    return;
  }
  if (held_ == 0) {
    refusal_ = "the payload is empty";
    return;
  }
  refusal_ = "the payload is no SWF movie (it begins";
  for (size_t i = 0; i < held_; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", start_[i]);
    refusal_ += hex;
  }
  refusal_ += ")";
}

void MovieGate::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  bytes_ += bytes.size();
  if (!decided_) {
    const size_t take = std::min(sizeof start_ - held_, bytes.size());
    std::memcpy(start_ + held_, bytes.data(), take);
    held_ += take;
    bytes = bytes.subspan(take);
    if (held_ < sizeof start_) return;
    Decide();
  }
  if (!movie_ || !error_.empty()) return;
  if (bytes_ > maxBytes_) {
    error_ = "the movie is larger than " + std::to_string(maxBytes_) +
             " bytes: the rest is not read";
    return;
  }
  movie_->Write(bytes);
  if (!movie_->error().empty()) {
    error_ = "the movie could not be spooled to a temporary file: " +
             movie_->error();
    spoolFailed_ = true;
  }
}

void MovieGate::Finish() {
  if (!decided_) Decide();
}

}  // namespace kxarchive

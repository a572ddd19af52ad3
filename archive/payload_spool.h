// payload_spool.h: a record's payload, in memory up to a bound, then in an
// unnamed temporary file.
//
// Records are read one after the other from a stream, and several of them
// may wait to be read by the filter at once; a bound per payload keeps
// memory flat however large the movies of an archive are. Past the bound
// the bytes go to a temporary file (O_TMPFILE in $TMPDIR or /tmp, so
// nothing is left behind), which is read back at any position.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/byte_sink.h"

namespace kxarchive {

inline constexpr uint64_t kDefaultMemoryBound = uint64_t{64} << 20;

class PayloadSpool final : public ByteSink {
 public:
  explicit PayloadSpool(uint64_t memoryBound = kDefaultMemoryBound)
      : bound_(memoryBound) {}
  ~PayloadSpool() override;
  PayloadSpool(const PayloadSpool&) = delete;
  PayloadSpool& operator=(const PayloadSpool&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  // Room for a payload of about this size, within the memory bound: one
  // allocation instead of a series of doublings.
  void Reserve(uint64_t expected);

  uint64_t size() const { return size_; }
  bool spooled() const { return fd_ >= 0; }
  // A write to the temporary file failed; the payload is incomplete.
  const std::string& error() const { return error_; }
  // Copies count bytes at position (inside size()) to out; false on a
  // read error of the temporary file.
  bool CopyOut(uint64_t position, uint8_t* out, size_t count) const;
  // The whole payload in memory (for the few readers that need it so).
  std::optional<std::vector<uint8_t>> Bytes() const;

 private:
  bool Spill();

  uint64_t bound_;
  uint64_t size_ = 0;
  std::vector<uint8_t> memory_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace kxarchive

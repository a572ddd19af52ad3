// payload_spool.h: a record's payload as it streams out of the archive,
// kept in the toolkit's spool (memory up to a bound, then an unlinked
// temporary file), so that the filter can seek in it as in a file.
//
// Records are read one after the other from a stream, and several of them
// may wait to be read by the filter at once; the bound per payload keeps
// memory flat however large the movies of an archive are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/byte_sink.h"
#include "kxhost/spool_file.h"

namespace kxarchive {

inline constexpr uint64_t kDefaultMemoryBound =
    kxhost::Spool::kDefaultMemoryBytes;

class PayloadSpool final : public ByteSink {
 public:
  explicit PayloadSpool(uint64_t memoryBound = kDefaultMemoryBound)
      : spool_(memoryBound) {}

  void Write(std::span<const uint8_t> bytes) override;
  // See kxhost::Spool::Reserve.
  void Reserve(uint64_t expected) { spool_.Reserve(expected); }

  uint64_t size() const { return spool_.size(); }
  bool spooled() const { return !spool_.inMemory(); }
  // A write to the temporary file failed; the payload is incomplete.
  const std::string& error() const { return error_; }
  // Copies count bytes at position (inside size()) to out; false on a
  // read error of the temporary file.
  bool CopyOut(uint64_t position, uint8_t* out, size_t count) const;
  // The whole payload in memory (for the few readers that need it so).
  std::optional<std::vector<uint8_t>> Bytes() const;
  const kxhost::Spool& spool() const { return spool_; }

 private:
  kxhost::Spool spool_;
  std::string error_;
};

}  // namespace kxarchive

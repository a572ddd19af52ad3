// payload_spool.cpp: the sink side of the spool, and reads back.
#include "archive/payload_spool.h"

namespace kxarchive {

void PayloadSpool::Write(std::span<const uint8_t> bytes) {
  if (!error_.empty() || bytes.empty()) return;
  std::string error;
  if (!spool_.Append(bytes.data(), bytes.size(), &error)) error_ = error;
}

bool PayloadSpool::CopyOut(uint64_t position, uint8_t* out,
                           size_t count) const {
  if (position > size() || count > size() - position) return false;
  return spool_.ReadAt(position, out, count) == static_cast<ssize_t>(count);
}

std::optional<std::vector<uint8_t>> PayloadSpool::Bytes() const {
  std::vector<uint8_t> all(static_cast<size_t>(size()));
  if (!CopyOut(0, all.data(), all.size())) return std::nullopt;
  return all;
}

}  // namespace kxarchive

// memory_file.h: a HostFile over bytes in memory, with knobs for tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "kxhost/host_stream.h"

namespace kxhost {

// What a MemoryFile reads from.
class MemoryContent {
 public:
  virtual ~MemoryContent() = default;
  virtual uint64_t Size() const = 0;
  // Copies count bytes at position (all inside Size()) to out.
  virtual void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const = 0;
};

// A byte vector.
std::shared_ptr<MemoryContent> BytesContent(std::vector<uint8_t> bytes);

// Bytes the caller owns and keeps alive as long as the file.
std::shared_ptr<MemoryContent> ViewContent(std::span<const uint8_t> bytes);

// size bytes that readAt copies out (how many it gave, or -1): a payload
// held elsewhere. What it cannot give reads as zeros.
std::shared_ptr<MemoryContent> ReaderContent(
    uint64_t size,
    std::function<ssize_t(uint64_t offset, void* out, size_t count)> readAt);

// A large file that is zero everywhere but where patches put bytes: a 3 GB
// stream for tests, without 3 GB of memory.
std::shared_ptr<MemoryContent> SparseContent(
    uint64_t size, std::map<uint64_t, std::vector<uint8_t>> patches);

// How a read reports its count, for hosts that misbehave.
enum class ReadQuirk {
  None,
  LeaveCountUnwritten,  // never writes *bytesRead
  ClaimExtra,           // reports 100 bytes more than it wrote
};

struct MemoryFileOptions {
  uint32_t maxPerRead = 0xFFFFFFFFu;  // at most this many bytes per read
  int32_t queryAnswer = 0;            // answer to query(24, 0)
  bool widePositions = true;          // false: seek64 and tell64 null
  ReadQuirk readQuirk = ReadQuirk::None;
};

class MemoryFile final : public HostStream {
 public:
  // A new file of the family; it lives until its close routine runs.
  static HostFile* Open(StreamFamily& family,
                        std::shared_ptr<MemoryContent> content,
                        const MemoryFileOptions& options = {});
  static HostFile* Open(StreamFamily& family, std::vector<uint8_t> bytes,
                        const MemoryFileOptions& options = {});

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }
  int32_t DoQuery(uint32_t what, uint32_t argument) override;

 private:
  MemoryFile(StreamFamily& family, std::shared_ptr<MemoryContent> content,
             const MemoryFileOptions& options);

  std::shared_ptr<MemoryContent> content_;
  MemoryFileOptions options_;
  uint64_t position_ = 0;
};

}  // namespace kxhost

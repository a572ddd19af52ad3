// memory_file.cpp: files in memory, plain and sparse.
#include "kxhost/memory_file.h"

#include <algorithm>
#include <cstring>

namespace kxhost {

namespace {

// Bytes of its own, or a view of the caller's.
class Bytes final : public MemoryContent {
 public:
  explicit Bytes(std::vector<uint8_t> owned)
      : owned_(std::move(owned)), bytes_(owned_) {}
  // owned_ stays empty here, and bytes_ refers to the caller's memory.
  explicit Bytes(std::span<const uint8_t> view) : bytes_(view) {}
  uint64_t Size() const override { return bytes_.size(); }
  void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const override {
    std::memcpy(out, bytes_.data() + position, count);
  }

 private:
  // Must stay declared before bytes_: members are initialized in declaration order, and the owning
  // constructor makes bytes_ a view of this vector.
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> bytes_;
};

// Each patch is keyed by the file position of its first byte; a read starts as zeros and has the
// overlapping patches laid over it.
class Sparse final : public MemoryContent {
 public:
  Sparse(uint64_t size, std::map<uint64_t, std::vector<uint8_t>> patches)
      : size_(size), patches_(std::move(patches)) {}
  uint64_t Size() const override { return size_; }
  void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const override {
    std::memset(out, 0, count);
    const uint64_t end = position + count;
    // Patches are short; find those that overlap [position, end).
    auto it = patches_.upper_bound(position);
    // upper_bound finds the first patch starting after position, but the one before it may reach
    // into the range. With 10-byte patches at 100 and 200, a read of 100 bytes at 105 steps back
    // to the first and takes 105 to 109 from it, then 200 to 204 from the second. One step back is
    // enough as long as patches do not overlap each other.
    if (it != patches_.begin()) --it;
    for (; it != patches_.end() && it->first < end; ++it) {
      const uint64_t from = std::max(position, it->first);
      const uint64_t to = std::min<uint64_t>(end, it->first + it->second.size());
      // Runs zero times when the patch stepped back to ends before position, as to is then no
      // greater than from.
      for (uint64_t at = from; at < to; ++at) {
        out[at - position] = it->second[at - it->first];
      }
    }
  }

 private:
  uint64_t size_;
  std::map<uint64_t, std::vector<uint8_t>> patches_;
};

// What a function reads out, for bytes held elsewhere.
class Reader final : public MemoryContent {
 public:
  Reader(uint64_t size,
         std::function<ssize_t(uint64_t, void*, size_t)> readAt)
      : size_(size), readAt_(std::move(readAt)) {}
  uint64_t Size() const override { return size_; }
  void CopyOut(uint64_t position, uint8_t* out, uint32_t count) const override {
    uint32_t done = 0;
    // readAt may give less than asked, so it is called again for the rest until it answers 0 or a
    // negative number.
    while (done < count) {
      const ssize_t got = readAt_(position + done, out + done, count - done);
      if (got <= 0) break;
      done += static_cast<uint32_t>(got);
    }
    // CopyOut cannot report a short count, so the gap is zeroed rather than left with whatever the
    // buffer held: if 80 of 100 bytes came, the last 20 are zeros.
    std::memset(out + done, 0, count - done);
  }

 private:
  uint64_t size_;
  std::function<ssize_t(uint64_t, void*, size_t)> readAt_;
};

}  // namespace

std::shared_ptr<MemoryContent> ReaderContent(
    uint64_t size,
    std::function<ssize_t(uint64_t offset, void* out, size_t count)> readAt) {
  return std::make_shared<Reader>(size, std::move(readAt));
}

std::shared_ptr<MemoryContent> BytesContent(std::vector<uint8_t> bytes) {
  return std::make_shared<Bytes>(std::move(bytes));
}

std::shared_ptr<MemoryContent> ViewContent(std::span<const uint8_t> bytes) {
  return std::make_shared<Bytes>(bytes);
}

std::shared_ptr<MemoryContent> SparseContent(
    uint64_t size, std::map<uint64_t, std::vector<uint8_t>> patches) {
  return std::make_shared<Sparse>(size, std::move(patches));
}

MemoryFile::MemoryFile(StreamFamily& family,
                       std::shared_ptr<MemoryContent> content,
                       const MemoryFileOptions& options)
    : HostStream(family, "file"),
      content_(std::move(content)),
      options_(options) {
  if (!options_.widePositions) DropWidePositions();
}

HostFile* MemoryFile::Open(StreamFamily& family,
                           std::shared_ptr<MemoryContent> content,
                           const MemoryFileOptions& options) {
  return (new MemoryFile(family, std::move(content), options))->file();
}

HostFile* MemoryFile::Open(StreamFamily& family, std::vector<uint8_t> bytes,
                           const MemoryFileOptions& options) {
  return Open(family, BytesContent(std::move(bytes)), options);
}

int32_t MemoryFile::DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) {
  const uint64_t total = content_->Size();
  // A seek may leave position_ past the end; that counts as nothing left, where a plain
  // subtraction would wrap to a huge number.
  const uint64_t left = position_ < total ? total - position_ : 0;
  // The minimum is taken in 64 bits and cannot exceed size, so the cast loses nothing. With 10
  // bytes of content, position 4 and maxPerRead 5, reads of 100 give 5, then 1, then 0.
  const auto count = static_cast<uint32_t>(
      std::min<uint64_t>({left, size, options_.maxPerRead}));
  if (count > 0) {
    content_->CopyOut(position_, static_cast<uint8_t*>(buffer), count);
  }
  // The position moves by the bytes really copied, before any quirk applies. ClaimExtra after a
  // 5-byte read reports 105, yet the next read continues 5 bytes on.
  position_ += count;
  switch (options_.readQuirk) {
    case ReadQuirk::None:
      *bytesRead = count;
      break;
    case ReadQuirk::LeaveCountUnwritten:
      break;
    case ReadQuirk::ClaimExtra:
      *bytesRead = count + 100;
      break;
  }
  return 0;
}

int32_t MemoryFile::DoSeek(int32_t origin, int64_t offset) {
  int64_t target = offset;
  if (origin == HOST_SEEK_END) {
    target = static_cast<int64_t>(content_->Size()) + offset;
  } else if (origin != HOST_SEEK_SET) {
    return 1;
  }
  // A refused seek leaves position_ as it was. In 10 bytes of content, -4 from the end lands on 6,
  // while -11 gives -1 and is refused.
  if (target < 0) return 1;
  position_ = static_cast<uint64_t>(target);  // past the end is allowed
  return 0;
}

int32_t MemoryFile::DoQuery(uint32_t what, uint32_t) {
  // The configured answer applies to this one query; other queries get 1.
  return what == HOST_QUERY_64BIT_POSITIONS ? options_.queryAnswer : 1;
}

}  // namespace kxhost

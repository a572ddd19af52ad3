// spool_file.h: bytes that arrive once, kept to be read again at will.
//
// A stream that cannot seek (a pipe, standard input, a record's payload
// inside an archive) is spooled so that a reader that seeks, as the filter
// does, can have it: the bytes stay in memory up to a bound (64 MiB unless
// told), and from there on the whole lot goes to a temporary file in
// $TMPDIR (else /tmp), unlinked at once so that nothing is left behind
// however the process ends.
//
// Fill it with Append or AppendFrom, then read it with ReadAt, hand out
// seekable HostFiles over it with OpenFile, or a descriptor with
// Descriptor. It takes no more bytes while a
// file handed out is open.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kxhost/host_stream.h"

namespace kxhost {

class Spool {
 public:
  static constexpr uint64_t kDefaultMemoryBytes = uint64_t{64} << 20;

  // folder empty: $TMPDIR, else /tmp.
  explicit Spool(uint64_t memoryBytes = kDefaultMemoryBytes,
                 std::string folder = {});
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps size more bytes. False, with the reason in *error, when they
  // must go to the temporary file and it cannot be made or written.
  bool Append(const void* data, size_t size, std::string* error);
  // Keeps what descriptor delivers up to its end, or up to maxBytes (then
  // true with *truncated set, when given). False, with the reason, when a
  // read or the temporary file fails.
  bool AppendFrom(int descriptor, std::string* error,
                  uint64_t maxBytes = UINT64_MAX, bool* truncated = nullptr);

  // Room in memory for about this many bytes in all, when they fit under
  // the bound: a producer that knows the size spares the doublings.
  void Reserve(uint64_t bytes);

  uint64_t size() const { return size_; }
  // Whether the bytes are still all in memory.
  bool inMemory() const { return descriptor_ < 0; }

  // Up to count bytes at offset into out: how many, or -1 with errno set.
  ssize_t ReadAt(uint64_t offset, void* out, size_t count) const;

  // A new seekable file of the family over the bytes kept; it must be
  // closed before the spool ends. Null when the temporary file cannot be
  // opened again (no descriptors left).
  HostFile* OpenFile(StreamFamily& family) const;

  // A readable descriptor over the bytes kept, at offset 0 with an offset
  // of its own, for another process to read (a server's worker); the
  // caller closes it. The temporary file opened again, or the bytes in
  // memory copied once into an anonymous memory file; -1 with the reason
  // when neither can be had.
  int Descriptor(std::string* error) const;

 private:
  bool MoveToFile(std::string* error);

  uint64_t memoryBytes_;
  std::string folder_;
  std::vector<uint8_t> memory_;
  int descriptor_ = -1;
  uint64_t size_ = 0;
};

}  // namespace kxhost

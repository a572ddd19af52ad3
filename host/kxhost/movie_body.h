// movie_body.h: the body of a movie in its plain form (what follows the
// 8-byte header), read in order, whatever its compression. The text
// engine's checks and the script reader both walk it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kxhost {

class LzmaStream;

// The little-endian 32-bit value at bytes, as SWF stores integers.
inline uint32_t U32At(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Reads up to count bytes of a file at offset: how many, or -1.
using ReadAtFn =
    std::function<ssize_t(uint64_t offset, void* out, size_t count)>;

// The body of a movie in its plain form (what follows the 8-byte header),
// read in order.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Up to count bytes; fewer only where the body ends.
  virtual size_t Read(uint8_t* out, size_t count) = 0;
  // Why the body ended where it did, once it did: empty when it ended as a
  // body should.
  virtual std::string Problem() const = 0;
};

// The body of a plain movie file, of a zlib-compressed one (inflated as it
// is read), and of an LZMA movie read through its stream (which says why
// it ended); the stream must outlive the reader.
std::unique_ptr<BodyReader> PlainBody(ReadAtFn readAt);
std::unique_ptr<BodyReader> ZlibBody(ReadAtFn readAt);
std::unique_ptr<BodyReader> LzmaBody(LzmaStream& stream);

}  // namespace kxhost

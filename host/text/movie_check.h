// movie_check.h: saying what is wrong with a movie the filter stumbled on.
//
// Used only after the filter reported a problem, or when a movie is
// shorter than its header says: the movie is read again, in order, to name
// the cause in terms a user can act on (a damaged or cut-off compressed
// body, a tag that runs past the end of the data, data that ends without
// an End tag). The walk holds a tag header at a time and inflates as it
// goes, so its memory stays small however large the movie or its claims.
// The filter's own reading is unchanged by any of this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kxhost {
class LzmaStream;
}

namespace swftext {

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
std::unique_ptr<BodyReader> LzmaBody(kxhost::LzmaStream& stream);

struct MovieCheck {
  enum class Finding {
    Whole,           // the tags run to an End tag
    NoEndTag,        // every tag is whole, and the data ends after the last
    Cut,             // the data ends inside a tag or a header
    BodyDamaged,     // the compressed body stops unpacking part way
    BodyUnreadable,  // the compressed body unpacks to nothing at all
  };
  Finding finding = Finding::Whole;
  std::string cause;  // empty for Whole
};

// Walks the tag headers of a movie's body.
MovieCheck CheckBody(BodyReader& body);

// The same for a whole movie file in memory (FWS, CWS or ZWS).
MovieCheck CheckMovieBytes(std::span<const uint8_t> file);

}  // namespace swftext

// movie_check.cpp: a movie's body walked tag header by tag header.
#include "text/movie_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kxhost/lzma_stream.h"
#include "kxhost/memory_file.h"

namespace swftext {

namespace {

// Decides whether a movie is whole by reading its frame header and then stepping from tag to tag
// until an End tag, without interpreting what the tags hold. CheckMovieBytes picks a body reader
// by the first byte of the file and passes it to CheckBody. There a Walker draws bytes from the
// reader in order and counts them, so that findings can name a position in the plain movie. The
// walk goes forward only, and a compressed body is never held in full by the walker.
constexpr size_t kHeaderBytes = 8;
constexpr size_t kChunkBytes = 64u << 10;
// No plain movie is longer: FileLength has 32 bits.
constexpr uint64_t kMaxBodyBytes = uint64_t{UINT32_MAX} - kHeaderBytes;

// The body as the walk sees it: bytes taken, and skipping without keeping.
class Walker {
 public:
  explicit Walker(BodyReader& body) : body_(body) {}
  // Fills out; false when the body ends first (what came is in *got).
  bool Take(uint8_t* out, size_t count, size_t* got = nullptr) {
    const size_t n = body_.Read(out, count);
    at_ += n;
    if (got != nullptr) *got = n;
    return n == count;
  }
  // Passes over count bytes: how many were there.
  uint64_t Skip(uint64_t count) {
    uint64_t done = 0;
    // A count of 0 reads nothing. A short read ends the loop, and the sum so far tells the caller
    // how much was there.
    while (done < count) {
      const auto want = static_cast<size_t>(
          std::min<uint64_t>(sizeof scratch_, count - done));
      size_t got = 0;
      const bool all = Take(scratch_, want, &got);
      done += got;
      if (!all) break;
    }
    return done;
  }
  // Position in the plain movie, its header included.
  uint64_t at() const { return kHeaderBytes + at_; }
  uint64_t bodyBytes() const { return at_; }

 private:
  BodyReader& body_;
  uint64_t at_ = 0;
  uint8_t scratch_[kChunkBytes];
};

MovieCheck Found(MovieCheck::Finding finding, std::string cause) {
  return MovieCheck{finding, std::move(cause)};
}

}  // namespace

MovieCheck CheckBody(BodyReader& body) {
  using Finding = MovieCheck::Finding;
  // On the heap because the walker carries a 64 KiB scratch buffer, which is much for a thread's
  // stack.
  auto walker = std::make_unique<Walker>(body);
  // Where the data ended short: the body's own reason comes first, then
  // what the layout shows.
  auto ended = [&](Finding finding, std::string cause) {
    if (std::string problem = body.Problem(); !problem.empty()) {
      // A reader that fails before giving a single byte makes the body unreadable; after the first
      // byte the same failure counts as damage.
      return Found(walker->bodyBytes() == 0 ? Finding::BodyUnreadable
                                            : Finding::BodyDamaged,
                   std::move(problem));
    }
    return Found(finding, std::move(cause));
  };
  uint8_t bytes[6];
  // RECT: 5 bits of field width, then four fields of that width.
  if (!walker->Take(bytes, 1)) {
    return ended(Finding::Cut, "the movie has no frame header");
  }
  const unsigned bits = bytes[0] >> 3;
  // Bytes still to pass after the one taken. With a width of 15 the RECT has 5 + 60 = 65 bits, or
  // 9 bytes; 8 of them remain, and 4 more for rate and count make 12.
  const size_t rest = (5 + 4 * bits + 7) / 8 - 1 + 4;  // FrameRate, FrameCount
  if (walker->Skip(rest) < rest) {
    return ended(Finding::Cut, "the frame header is cut off");
  }
  uint64_t tags = 0;
  for (;;) {
    // Taken before the tag header is read, so messages name the tag's first byte. After the 13
    // header bytes of the example above, the first tag is at 8 + 13 = 21.
    const uint64_t at = walker->at();
    size_t got = 0;
    if (!walker->Take(bytes, 2, &got)) {
      // One byte of two means a tag header was begun, which is a cut; no byte at all means the
      // data stopped between tags.
      if (got == 1) {
        return ended(Finding::Cut,
                     "the data ends inside the header of the tag at byte " +
                         std::to_string(at));
      }
      if (tags == 0)
        return ended(Finding::NoEndTag, "the data ends before the first tag");
      return ended(Finding::NoEndTag,
                   "the data ends after " + std::to_string(tags) +
                       (tags == 1 ? " tag" : " tags") + " without an End tag");
    }
    const uint32_t word = bytes[0] | uint32_t{bytes[1]} << 8;
    // The upper ten bits are the code, the lower six the length. Bytes 43 02 (hex) give 0x0243:
    // code 9, length 3.
    const uint32_t code = word >> 6;
    uint64_t length = word & 63;
    // 63 is no length but says that a 32-bit length follows, so a tag of 63 bytes or more needs
    // the long form.
    if (length == 63) {
      if (!walker->Take(bytes + 2, 4)) {
        return ended(Finding::Cut,
                     "the data ends inside the header of the tag at byte " +
                         std::to_string(at));
      }
      length = U32At(bytes + 2);
    }
    // The walk ends at the End tag; bytes after it are not looked at and do not change the
    // finding.
    if (code == 0) return Found(Finding::Whole, {});
    // Checked before skipping, so an impossible length is refused at once instead of after reading
    // the rest of the body. The sum is 64 bits wide and cannot wrap.
    if (walker->bodyBytes() + length > kMaxBodyBytes) {
      return Found(Finding::Cut, "tag " + std::to_string(code) + " at byte " +
                                     std::to_string(at) + " needs " +
                                     std::to_string(length) +
                                     " bytes, more than a movie can hold");
    }
    const uint64_t there = walker->Skip(length);
    if (there < length) {
      return ended(Finding::Cut, "tag " + std::to_string(code) + " at byte " +
                                     std::to_string(at) + " needs " +
                                     std::to_string(length) +
                                     " bytes, but only " +
                                     std::to_string(there) + " are left");
    }
    ++tags;
  }
}

MovieCheck CheckMovieBytes(std::span<const uint8_t> file) {
  if (file.size() < kHeaderBytes) {
    return Found(MovieCheck::Finding::Cut, "the movie header is cut off");
  }
  // The lambda holds a view of the caller's bytes, not a copy, and is used only during this call.
  ReadAtFn readAt = [file](uint64_t offset, void* out, size_t count) {
    // Reading at or past the end gives 0 bytes; without this test the subtraction below would wrap
    // around.
    if (offset >= file.size()) return ssize_t{0};
    const size_t n = std::min<uint64_t>(count, file.size() - offset);
    std::memcpy(out, file.data() + offset, n);
    return static_cast<ssize_t>(n);
  };
  std::unique_ptr<BodyReader> body;
  kxhost::StreamFamily family;
  // Declared outside the switch so that the source and the unpacked file stay open while CheckBody
  // reads.
  kxhost::HostFilePtr source;
  kxhost::HostFilePtr plain;
  switch (file[0]) {
    case 'C':
      body = ZlibBody(readAt);
      break;
    case 'Z': {
      source.reset(kxhost::MemoryFile::Open(
          family, std::vector<uint8_t>(file.begin(), file.end())));
      std::string error;
      auto* stream = kxhost::LzmaStream::Open(family, source.get(), &error);
      if (stream == nullptr) {
        return Found(MovieCheck::Finding::BodyUnreadable, error);
      }
      plain.reset(stream->file());
      body = LzmaBody(*stream);
      break;
    }
    // Any other first byte is read as an uncompressed movie; the rest of the signature is not
    // tested here.
    default:
      body = PlainBody(readAt);
      break;
  }
  return CheckBody(*body);
}

}  // namespace swftext

// movie_check.cpp: unpacking a whole movie and walking its tag headers.
#include "swftext/movie_check.h"

#include <zlib.h>

#include "kxhost/lzma_movie.h"

namespace swftext {

namespace {

// Brings a movie file into its uncompressed form and names the first thing found that keeps it
// from being complete. UnpackForCheck chooses how to unpack by the first byte; DescribeTagLayout
// then steps from tag header to tag header through the plain bytes. An empty string means nothing
// to report, so the second is worth asking once the first has answered with one. The plain form
// keeps its 8-byte header, so tag positions in messages count from the start of the unpacked
// movie.
constexpr size_t kHeaderBytes = 8;
// A body that inflates to more than this is not checked past it.
constexpr uint64_t kMaxPlainBytes = uint64_t{1} << 30;

std::string InflateBody(std::span<const uint8_t> file,
                        std::vector<uint8_t>* plain) {
  plain->assign(file.begin(), file.begin() + kHeaderBytes);
  (*plain)[0] = 'F';
  const uint32_t fileLength = U32At(file.data() + 4);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return {};
  zlib.next_in = const_cast<Bytef*>(file.data() + kHeaderBytes);
  zlib.avail_in = static_cast<uInt>(file.size() - kHeaderBytes);
  uint8_t chunk[64 << 10];
  int status = Z_OK;
  // Input that runs out makes inflate return Z_BUF_ERROR, which ends the loop and leads to the
  // "ends early" message. The cap is tested between chunks, so plain can pass it by less than one
  // chunk.
  while (status == Z_OK && plain->size() < kMaxPlainBytes) {
    zlib.next_out = chunk;
    zlib.avail_out = sizeof chunk;
    status = inflate(&zlib, Z_NO_FLUSH);
    plain->insert(plain->end(), chunk, chunk + (sizeof chunk - zlib.avail_out));
    if (status == Z_BUF_ERROR && zlib.avail_in == 0) break;
  }
  const uint64_t unpacked = plain->size() - kHeaderBytes;
  // The length in the header counts the header too; a value below 8 would wrap around in the
  // subtraction.
  const uint64_t expected =
      fileLength > kHeaderBytes ? fileLength - kHeaderBytes : 0;
  std::string problem;
  if (status == Z_DATA_ERROR || status == Z_NEED_DICT ||
      status == Z_MEM_ERROR) {
    problem = "the compressed data is damaged after " +
              std::to_string(unpacked) + " unpacked bytes (zlib: " +
              (zlib.msg != nullptr ? zlib.msg : "data error") + ")";
  } else if (status != Z_STREAM_END && plain->size() < kMaxPlainBytes) {
    problem = "the compressed data ends early: " + std::to_string(unpacked) +
              " of " + std::to_string(expected) +
              " bytes unpacked (truncated movie?)";
  }
  inflateEnd(&zlib);
  return problem;
}

}  // namespace

std::string UnpackForCheck(std::span<const uint8_t> file,
                           std::vector<uint8_t>* plain) {
  plain->clear();
  if (file.size() < kHeaderBytes) return "the movie header is cut off";
  switch (file[0]) {
    case 'C':
      return InflateBody(file, plain);
    case 'Z': {
      std::string problem;
      auto unpacked = kxhost::UnpackLzmaMovie(file, &problem);
      if (unpacked) *plain = std::move(*unpacked);
      return problem;
    }
    default:
      plain->assign(file.begin(), file.end());
      return {};
  }
}

std::string DescribeTagLayout(std::span<const uint8_t> plain) {
  const size_t size = plain.size();
  if (size <= kHeaderBytes) return "the movie has no frame header";
  // RECT: 5 bits of field width, then four fields of that width.
  const unsigned bits = plain[kHeaderBytes] >> 3;
  // Adding 7 rounds up to whole bytes: a first byte of 0x78 gives width 15, so 5 + 60 = 65 bits
  // take 9 bytes and the first tag is at 8 + 9 + 4 = 21.
  const size_t rectBytes = (5 + 4 * bits + 7) / 8;
  size_t at = kHeaderBytes + rectBytes + 4;  // FrameRate, FrameCount
  if (at > size) return "the frame header is cut off";
  uint64_t tags = 0;
  for (;;) {
    if (at == size) {
      if (tags == 0) return "the data ends before the first tag";
      return "the data ends after " + std::to_string(tags) +
             (tags == 1 ? " tag" : " tags") + " without an End tag";
    }
    if (at + 2 > size) {
      return "the data ends inside the header of the tag at byte " +
             std::to_string(at);
    }
    const uint32_t word = plain[at] | uint32_t{plain[at + 1]} << 8;
    // The code is the upper 10 bits, the length the lower 6: bytes 43 02 make 0x0243, code 9 with
    // 3 bytes of data. A length of 63 means that the real one follows in 32 bits.
    const uint32_t code = word >> 6;
    uint64_t length = word & 63;
    size_t headerBytes = 2;
    if (length == 63) {
      if (at + 6 > size) {
        return "the data ends inside the header of the tag at byte " +
               std::to_string(at);
      }
      length = U32At(plain.data() + at + 2);
      headerBytes = 6;
    }
    if (code == 0) return {};
    // Cannot wrap, since the checks above have shown that the tag header fits.
    const uint64_t left = size - at - headerBytes;
    if (length > left) {
      return "tag " + std::to_string(code) + " at byte " + std::to_string(at) +
             " needs " + std::to_string(length) + " bytes, but only " +
             std::to_string(left) + " are left";
    }
    at += headerBytes + static_cast<size_t>(length);
    ++tags;
  }
}

}  // namespace swftext

// lzma_movie.h: LZMA-compressed movies (signature "ZWS", SWF 13 and later).
//
// The filter reads plain movies and zlib-compressed ones; an LZMA movie is
// handed to it as the plain movie it holds, through an LzmaStream
// (lzma_stream.h), which unpacks it as it is read. Its layout:
//
//   0   "ZWS"
//   3   version
//   4   FileLength: the length of the plain movie, its 8-byte header
//       included (little-endian, as every SWF integer)
//   8   CompressedLength: bytes of LZMA data after the properties
//   12  5 bytes of LZMA properties (lc/lp/pb byte, 32-bit dictionary size)
//   17  raw LZMA data, with or without an end marker
//
// The plain form is "FWS", the same version, FileLength, then the
// decompressed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kxhost {

inline constexpr size_t kLzmaMovieHeaderBytes = 17;

struct LzmaUnpackLimits {
  // The most bytes a movie may decompress to: data that goes on past it is
  // refused rather than allocated.
  uint64_t maxPlainBytes = uint64_t{1} << 30;
};

// The plain movie held by an LZMA movie, whole in memory, its FileLength
// the true one: for tests and tools (swftext reads the stream). The data
// ends at its end marker or where the compressed bytes end, whatever
// FileLength says, so that no text is lost to a wrong FileLength. On
// failure answers nothing and says why in *error, in words fit for a user
// ("the LZMA data is corrupt ...", "the LZMA data ends early: 1234 of 5678
// bytes unpacked ...").
std::optional<std::vector<uint8_t>> UnpackLzmaMovie(
    std::span<const uint8_t> movie, std::string* error,
    const LzmaUnpackLimits& limits = {});

// The LZMA form of a plain movie ("FWS" header and body), as an authoring
// tool writes it: properties of the given preset (0 to 9), an end marker
// after the data. Throws std::invalid_argument when plain is no FWS movie.
std::vector<uint8_t> PackLzmaMovie(std::span<const uint8_t> plain,
                                   uint32_t preset = 6);

}  // namespace kxhost

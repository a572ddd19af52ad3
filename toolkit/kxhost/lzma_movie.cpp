// lzma_movie.cpp: unpacking and packing LZMA movies with liblzma.
//
// liblzma's .lzma ("alone") format is the same raw LZMA stream behind a
// 13-byte header: the properties byte, the 32-bit dictionary size and a
// 64-bit uncompressed size. A movie carries the first two; the third is
// FileLength minus the plain header, so the decoder knows where the data
// ends whether or not the author's tool wrote an end marker.
#include "kxhost/lzma_movie.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kxhost {

namespace {

constexpr size_t kPlainHeaderBytes = 8;
constexpr size_t kPropertiesAt = 12;
constexpr size_t kPropertiesBytes = 5;
constexpr size_t kAloneHeaderBytes = 13;
// Enough for every dictionary an authoring tool uses (at most 64 MiB at
// preset 9), with room to spare.
constexpr uint64_t kDecoderMemoryLimit = uint64_t{1} << 30;

uint32_t U32At(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 |
         uint32_t{bytes[at + 2]} << 16 | uint32_t{bytes[at + 3]} << 24;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

// Ends the stream whatever way the function returns.
struct StreamGuard {
  lzma_stream* stream;
  ~StreamGuard() { lzma_end(stream); }
};

void Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

}  // namespace

std::optional<std::vector<uint8_t>> UnpackLzmaMovie(
    std::span<const uint8_t> movie, std::string* error,
    const LzmaUnpackLimits& limits) {
  if (movie.size() < kLzmaMovieHeaderBytes) {
    Fail(error, "the LZMA movie header is cut off (" +
                    std::to_string(movie.size()) + " of " +
                    std::to_string(kLzmaMovieHeaderBytes) + " bytes)");
    return std::nullopt;
  }
  if (movie[0] != 'Z' || movie[1] != 'W' || movie[2] != 'S') {
    Fail(error, "not an LZMA movie (no ZWS signature)");
    return std::nullopt;
  }
  const uint32_t fileLength = U32At(movie, 4);
  if (fileLength < kPlainHeaderBytes) {
    Fail(error, "FileLength " + std::to_string(fileLength) +
                    " is smaller than the movie header");
    return std::nullopt;
  }
  const uint64_t expected = fileLength - kPlainHeaderBytes;
  if (fileLength > limits.maxPlainBytes) {
    Fail(error, "FileLength " + std::to_string(fileLength) +
                    " is more than this host unpacks (" +
                    std::to_string(limits.maxPlainBytes) + " bytes)");
    return std::nullopt;
  }

  // The decoder reads the .lzma header and the movie's data as one input.
  std::vector<uint8_t> input(kAloneHeaderBytes);
  std::memcpy(input.data(), movie.data() + kPropertiesAt, kPropertiesBytes);
  for (size_t i = 0; i < 8; ++i) {
    input[kPropertiesBytes + i] = static_cast<uint8_t>(expected >> (8 * i));
  }
  input.insert(input.end(), movie.begin() + kLzmaMovieHeaderBytes, movie.end());

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, kDecoderMemoryLimit) != LZMA_OK) {
    Fail(error, "no memory for the LZMA decoder");
    return std::nullopt;
  }
  StreamGuard guard{&stream};
  stream.next_in = input.data();
  stream.avail_in = input.size();

  // FileLength may lie: the buffer grows with what really comes out, up to
  // the expected size (the decoder stops there).
  std::vector<uint8_t> plain(
      kPlainHeaderBytes +
      static_cast<size_t>(std::min<uint64_t>(expected, uint64_t{1} << 20)));
  size_t produced = kPlainHeaderBytes;
  lzma_ret status;
  do {
    if (produced == plain.size()) {
      plain.resize(static_cast<size_t>(std::min<uint64_t>(
          uint64_t{plain.size()} * 2, kPlainHeaderBytes + expected + 1)));
    }
    stream.next_out = plain.data() + produced;
    stream.avail_out = plain.size() - produced;
    status = lzma_code(&stream, LZMA_FINISH);
    produced = plain.size() - stream.avail_out;
  } while (status == LZMA_OK);

  switch (status) {
    case LZMA_STREAM_END:
      break;
    case LZMA_BUF_ERROR:
      Fail(error, "the LZMA data ends early: " +
                      std::to_string(produced - kPlainHeaderBytes) + " of " +
                      std::to_string(expected) +
                      " bytes unpacked (truncated movie?)");
      return std::nullopt;
    case LZMA_DATA_ERROR:
      Fail(error, "the LZMA data is corrupt (after " +
                      std::to_string(produced - kPlainHeaderBytes) +
                      " unpacked bytes)");
      return std::nullopt;
    case LZMA_FORMAT_ERROR:
    case LZMA_OPTIONS_ERROR:
      Fail(error, "the LZMA properties are not valid");
      return std::nullopt;
    case LZMA_MEMLIMIT_ERROR:
    case LZMA_MEM_ERROR:
      Fail(error, "the LZMA dictionary needs more memory than allowed");
      return std::nullopt;
    default:
      Fail(error, "the LZMA decoder failed (liblzma code " +
                      std::to_string(static_cast<int>(status)) + ")");
      return std::nullopt;
  }

  plain.resize(produced);
  plain[0] = 'F';
  plain[1] = 'W';
  plain[2] = 'S';
  plain[3] = movie[3];
  const auto length = static_cast<uint32_t>(produced);
  for (size_t i = 0; i < 4; ++i) {
    plain[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  return plain;
}

std::vector<uint8_t> PackLzmaMovie(std::span<const uint8_t> plain,
                                   uint32_t preset) {
  if (plain.size() < kPlainHeaderBytes || plain[0] != 'F' || plain[1] != 'W' ||
      plain[2] != 'S') {
    throw std::invalid_argument("PackLzmaMovie needs a plain (FWS) movie");
  }
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset) != 0) {
    throw std::invalid_argument("no such LZMA preset");
  }
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) {
    throw std::runtime_error("lzma_alone_encoder failed");
  }
  StreamGuard guard{&stream};
  const std::span<const uint8_t> body = plain.subspan(kPlainHeaderBytes);
  std::vector<uint8_t> packed(body.size() + body.size() / 2 + 1024);
  stream.next_in = body.data();
  stream.avail_in = body.size();
  stream.next_out = packed.data();
  stream.avail_out = packed.size();
  lzma_ret status;
  while ((status = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
    const size_t used = packed.size() - stream.avail_out;
    packed.resize(packed.size() * 2);
    stream.next_out = packed.data() + used;
    stream.avail_out = packed.size() - used;
  }
  if (status != LZMA_STREAM_END) throw std::runtime_error("LZMA encoding failed");
  packed.resize(packed.size() - stream.avail_out);

  // The .lzma header: properties, dictionary size, then an unknown size.
  std::vector<uint8_t> movie = {'Z', 'W', 'S', plain[3]};
  PutU32(movie, static_cast<uint32_t>(plain.size()));
  PutU32(movie, static_cast<uint32_t>(packed.size() - kAloneHeaderBytes));
  movie.insert(movie.end(), packed.begin(), packed.begin() + kPropertiesBytes);
  movie.insert(movie.end(), packed.begin() + kAloneHeaderBytes, packed.end());
  return movie;
}

}  // namespace kxhost

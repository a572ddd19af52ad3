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

namespace {

constexpr uint64_t kUnknownSize = UINT64_MAX;

// Decodes the movie's LZMA data into plain after its 8-byte header, with
// the given uncompressed size or, for kUnknownSize, up to the end marker.
// The outcome is liblzma's last answer.
lzma_ret Decode(std::span<const uint8_t> movie, uint64_t size, uint64_t limit,
                std::vector<uint8_t>& plain) {
  // The decoder reads the .lzma header and the movie's data as one input.
  std::vector<uint8_t> input(kAloneHeaderBytes);
  std::memcpy(input.data(), movie.data() + kPropertiesAt, kPropertiesBytes);
  for (size_t i = 0; i < 8; ++i) {
    input[kPropertiesBytes + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  input.insert(input.end(), movie.begin() + kLzmaMovieHeaderBytes, movie.end());

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, kDecoderMemoryLimit) != LZMA_OK) {
    return LZMA_MEM_ERROR;
  }
  StreamGuard guard{&stream};
  stream.next_in = input.data();
  stream.avail_in = input.size();

  // The buffer grows with what really comes out, up to the limit (one byte
  // past it tells that the data goes on).
  const uint64_t most = std::min(size, limit + 1);
  plain.assign(kPlainHeaderBytes + static_cast<size_t>(std::min<uint64_t>(
                                       most, uint64_t{1} << 20)),
               0);
  size_t produced = kPlainHeaderBytes;
  lzma_ret status;
  do {
    if (produced == plain.size()) {
      const uint64_t room = std::min<uint64_t>(uint64_t{plain.size()} * 2,
                                               kPlainHeaderBytes + most);
      if (room == plain.size()) {
        status = LZMA_MEMLIMIT_ERROR;  // more than the limit
        break;
      }
      plain.resize(static_cast<size_t>(room));
    }
    stream.next_out = plain.data() + produced;
    stream.avail_out = plain.size() - produced;
    status = lzma_code(&stream, LZMA_FINISH);
    produced = plain.size() - stream.avail_out;
  } while (status == LZMA_OK);
  plain.resize(produced);
  return status;
}

std::string Describe(lzma_ret status, uint64_t unpacked, uint64_t expected,
                     uint64_t limit) {
  switch (status) {
    case LZMA_BUF_ERROR:
      return expected == kUnknownSize
                 ? "the LZMA data ends early, after " +
                       std::to_string(unpacked) +
                       " unpacked bytes (truncated movie?)"
                 : "the LZMA data ends early: " + std::to_string(unpacked) +
                       " of " + std::to_string(expected) +
                       " bytes unpacked (truncated movie?)";
    case LZMA_DATA_ERROR:
      return "the LZMA data is corrupt (after " + std::to_string(unpacked) +
             " unpacked bytes)";
    case LZMA_FORMAT_ERROR:
    case LZMA_OPTIONS_ERROR:
      return "the LZMA properties are not valid";
    case LZMA_MEMLIMIT_ERROR:
      return "the LZMA data unpacks to more than this host accepts (" +
             std::to_string(limit) + " bytes)";
    case LZMA_MEM_ERROR:
      return "no memory for the LZMA decoder";
    default:
      return "the LZMA decoder failed (liblzma code " +
             std::to_string(static_cast<int>(status)) + ")";
  }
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
  const uint64_t limit = limits.maxPlainBytes;
  // FileLength gives the size to stop at; where it cannot be right, or the
  // data disagrees with it, the end marker has the last word.
  const uint32_t fileLength = U32At(movie, 4);
  const bool usable = fileLength >= kPlainHeaderBytes && fileLength <= limit;
  const uint64_t expected =
      usable ? fileLength - kPlainHeaderBytes : kUnknownSize;
  std::vector<uint8_t> plain;
  lzma_ret status = Decode(movie, expected, limit, plain);
  const uint64_t unpacked = plain.size() - kPlainHeaderBytes;
  if (status != LZMA_STREAM_END && expected != kUnknownSize &&
      (status == LZMA_DATA_ERROR || status == LZMA_BUF_ERROR)) {
    std::vector<uint8_t> marked;
    if (Decode(movie, kUnknownSize, limit, marked) == LZMA_STREAM_END) {
      status = LZMA_STREAM_END;
      plain = std::move(marked);
    }
  }
  if (status != LZMA_STREAM_END) {
    Fail(error, Describe(status, unpacked, expected, limit));
    return std::nullopt;
  }

  const auto length = static_cast<uint32_t>(plain.size());
  const uint8_t header[kPlainHeaderBytes] = {
      'F',
      'W',
      'S',
      movie[3],
      static_cast<uint8_t>(length),
      static_cast<uint8_t>(length >> 8),
      static_cast<uint8_t>(length >> 16),
      static_cast<uint8_t>(length >> 24)};
  std::memcpy(plain.data(), header, sizeof header);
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
  if (status != LZMA_STREAM_END)
    throw std::runtime_error("LZMA encoding failed");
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

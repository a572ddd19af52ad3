// lzma_movie.cpp: unpacking and packing LZMA movies with liblzma.
//
// Unpacking reads an LzmaStream whole. Packing writes liblzma's .lzma
// ("alone") format, which is the same raw LZMA stream behind a 13-byte
// header: the properties byte, the 32-bit dictionary size and a 64-bit
// uncompressed size; a movie keeps the first two.
#include "kxhost/lzma_movie.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kxhost/lzma_stream.h"
#include "kxhost/memory_file.h"

namespace kxhost {

namespace {

constexpr size_t kPlainHeaderBytes = 8;
constexpr size_t kPropertiesBytes = 5;
constexpr size_t kAloneHeaderBytes = 13;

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
  StreamFamily family;
  HostFilePtr source(MemoryFile::Open(
      family, std::vector<uint8_t>(movie.begin(), movie.end())));
  LzmaStreamSettings settings;
  settings.maxPlainBytes = limits.maxPlainBytes;
  std::string refusal;
  LzmaStream* stream =
      LzmaStream::Open(family, source.get(), &refusal, settings);
  if (stream == nullptr) {
    Fail(error, std::move(refusal));
    return std::nullopt;
  }
  HostFilePtr plain(stream->file());
  std::vector<uint8_t> bytes;
  uint8_t chunk[64 << 10];
  for (;;) {
    uint32_t got = 0;
    if (plain->read(plain.get(), chunk, sizeof chunk, &got) != 0) {
      Fail(error, "the movie cannot be read");
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (!stream->problem().empty()) {
    Fail(error, stream->problem());
    return std::nullopt;
  }
  // FileLength as it truly is.
  const auto length = static_cast<uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i)
    bytes[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  return bytes;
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

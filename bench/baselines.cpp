// baselines.cpp: plain reading and plain inflating.
#include "baselines.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace kxbench {

namespace {

// Reads or inflates a whole file and returns only the number of bytes produced; the data is thrown
// away. ReadAll starts at byte 0, the inflaters go through Body and start past the 8 header bytes.
// Two of them stream through fixed buffers, the third gathers the whole body first. A read error
// counts as the end of the input.
constexpr uint32_t kInputBytes = 64u << 10;
constexpr uint32_t kOutputBytes = 256u << 10;
constexpr uint64_t kHeaderBytes = 8;

// Reads of the movie's body, from just past the file header.
class Body {
 public:
  explicit Body(HostFile* movie) : movie_(movie) {
    (void)movie_->seek64(movie_, HOST_SEEK_SET, kHeaderBytes);
  }
  uint32_t Read(uint8_t* out, uint32_t size) {
    uint32_t got = 0;
    if (movie_->read(movie_, out, size, &got) != 0) return 0;
    return got;
  }

 private:
  HostFile* movie_;
};

}  // namespace

uint64_t ReadAll(HostFile* file, uint32_t step) {
  std::vector<uint8_t> buffer(step);
  (void)file->seek64(file, HOST_SEEK_SET, 0);
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (file->read(file, buffer.data(), step, &got) != 0 || got == 0) break;
    total += got;
  }
  return total;
}

uint64_t InflateWithZlib(HostFile* movie) {
  Body body(movie);
  std::vector<uint8_t> in(kInputBytes);
  std::vector<uint8_t> out(kOutputBytes);
  z_stream zlib{};
  if (inflateInit(&zlib) != Z_OK) return 0;
  uint64_t total = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (zlib.avail_in == 0) {
      zlib.next_in = in.data();
      zlib.avail_in = body.Read(in.data(), kInputBytes);
      if (zlib.avail_in == 0) break;
    }
    zlib.next_out = out.data();
    zlib.avail_out = kOutputBytes;
    status = inflate(&zlib, Z_NO_FLUSH);
    total += kOutputBytes - zlib.avail_out;
    // Z_BUF_ERROR only says that this call could make no progress, so the loop goes on and refills
    // the input if it is used up.
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&zlib);
  return total;
}

uint64_t InflateWithIsal(HostFile* movie) {
  Body body(movie);
  std::vector<uint8_t> in(kInputBytes);
  std::vector<uint8_t> out(kOutputBytes);
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  // Set after the init call, which clears it; this makes ISA-L expect the zlib header and
  // checksum.
  state->crc_flag = ISAL_ZLIB;
  uint64_t total = 0;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0) {
      state->next_in = in.data();
      state->avail_in = body.Read(in.data(), kInputBytes);
      if (state->avail_in == 0) break;
    }
    state->next_out = out.data();
    state->avail_out = kOutputBytes;
    if (isal_inflate(state.get()) != ISAL_DECOMP_OK) break;
    total += kOutputBytes - state->avail_out;
  }
  return total;
}

uint64_t InflateWithLibdeflate(HostFile* movie, uint64_t hint) {
  Body body(movie);
  std::vector<uint8_t> in;
  for (;;) {
    const size_t at = in.size();
    in.resize(at + (1u << 20));
    const uint32_t got = body.Read(in.data() + at, 1u << 20);
    // Cut back to what arrived, so the next read lands right behind it; a short read is fine, and
    // only an empty one ends the loop.
    in.resize(at + got);
    if (got == 0) break;
  }
  // Plain new[] leaves the bytes unset, where a vector would spend time zeroing them.
  std::unique_ptr<uint8_t[]> out(new uint8_t[hint]);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t produced = 0;
  // Since produced is passed, output shorter than hint still succeeds; output longer than hint
  // fails, and the answer is 0.
  const libdeflate_result result = libdeflate_zlib_decompress(
      d, in.data(), in.size(), out.get(), hint, &produced);
  libdeflate_free_decompressor(d);
  return result == LIBDEFLATE_SUCCESS ? produced : 0;
}

}  // namespace kxbench

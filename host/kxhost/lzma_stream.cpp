// lzma_stream.cpp: decoding an LZMA movie as it is read.
#include "kxhost/lzma_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kxhost/lzma_movie.h"
#include "kxhost/seek_target.h"

namespace kxhost {

namespace {

constexpr size_t kPropertiesAt = 12;
// At most this much of the source is held at a time, so a large CompressedLength costs no more
// memory than a small one.
constexpr uint32_t kInputChunk = 64u << 10;

// Each byte is widened before its shift, so the result does not depend on the host's byte order or
// on alignment: 78 56 34 12 reads as 0x12345678.
uint32_t U32At(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

LzmaStream::LzmaStream(StreamFamily& family, HostFile* source,
                       const LzmaStreamSettings& settings)
    : HostStream(family, "lzma"),
      source_(source),
      settings_(settings),
      cache_(new uint8_t[kCacheBytes]) {}

LzmaStream::~LzmaStream() { lzma_end(&lzma_); }

LzmaStream* LzmaStream::Open(StreamFamily& family, HostFile* source,
                             std::string* error,
                             const LzmaStreamSettings& settings) {
  // Owned here until release() at the end, so an early return destroys the half-built stream along
  // with its decoder.
  std::unique_ptr<LzmaStream> stream(new LzmaStream(family, source, settings));
  uint8_t header[kLzmaMovieHeaderBytes] = {};
  uint32_t got = 0;
  if (stream->source_.ReadAt(0, header, sizeof header, &got) != 0) {
    *error = "the movie cannot be read";
    return nullptr;
  }
  // The signature is judged before the header's length, so a short file of another kind is
  // reported as no LZMA movie, while "ZWS" followed by too little is reported as cut off.
  if (got < 3 || header[0] != 'Z' || header[1] != 'W' || header[2] != 'S') {
    *error = "not an LZMA movie (no ZWS signature)";
    return nullptr;
  }
  if (got < sizeof header) {
    *error = "the LZMA movie header is cut off (" + std::to_string(got) +
             " of " + std::to_string(kLzmaMovieHeaderBytes) + " bytes)";
    return nullptr;
  }
  uint64_t sourceLength = 0;
  if (!stream->source_.Length(&sourceLength)) {
    *error = "the movie's length cannot be told";
    return nullptr;
  }
  stream->fileLength_ = U32At(header + 4);
  // CompressedLength is only a claim, so the source's real length caps it: a claim of 1000 in a
  // source of 517 bytes ends the data at 517, not at 1017. The sum is taken in 64 bits because a
  // claim near 4 GiB would wrap in 32.
  stream->compressedEnd_ = std::min(
      sourceLength, kLzmaMovieHeaderBytes + uint64_t{U32At(header + 8)});
  std::memcpy(stream->properties_, header + kPropertiesAt,
              sizeof stream->properties_);
  // FileLength is passed on as the movie states it, even when the data decodes to another length;
  // seeks from the end go by the decoded length instead.
  const uint8_t plain[kHeaderBytes] = {
      'F', 'W', 'S', header[3], header[4], header[5], header[6], header[7]};
  std::memcpy(stream->header_, plain, sizeof plain);
  if (!stream->StartDecoder(error)) return nullptr;
  return stream.release();
}

// Serves both Open and the restart in DoRead. It resets what belongs to one decoding run and
// leaves position_, head_ and the ring's buffer alone, so a read can carry on from where it stood.
bool LzmaStream::StartDecoder(std::string* error) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, properties_,
                             sizeof properties_) != LZMA_OK) {
    *error = "the LZMA properties are not valid";
    return false;
  }
  // The memory need is worked out from the properties before anything is allocated for the
  // decoder, so an oversized dictionary is refused up front. liblzma answers UINT64_MAX when it
  // does not support the filter options.
  const uint64_t memory = lzma_raw_decoder_memusage(filters);
  lzma_ret status = LZMA_MEM_ERROR;
  if (memory != UINT64_MAX && memory <= settings_.maxDecoderMemory) {
    // On a restart this frees the previous decoder, which resetting lzma_ would otherwise leak; on
    // a stream fresh from LZMA_STREAM_INIT it does nothing.
    lzma_end(&lzma_);
    lzma_ = LZMA_STREAM_INIT;
    status = lzma_raw_decoder(&lzma_, filters);
  }
  // lzma_properties_decode allocated the options with liblzma's allocator.
  free(filters[0].options);
  if (memory == UINT64_MAX || memory > settings_.maxDecoderMemory) {
    *error =
        "the LZMA properties ask for more decoder memory than this "
        "host gives (" +
        std::to_string(memory) + " bytes)";
    return false;
  }
  if (status != LZMA_OK) {
    *error = "no memory for the LZMA decoder";
    return false;
  }
  // Input left from an earlier run is dropped and fetching starts again right after the header.
  // cached_ counts back from decoded_, so the two are zeroed together: a cached_ above decoded_
  // would wrap the lower bound in CopyOut.
  input_.clear();
  lzma_.next_in = nullptr;
  lzma_.avail_in = 0;
  inputNext_ = kLzmaMovieHeaderBytes;
  decoded_ = 0;
  cached_ = 0;
  ended_ = false;
  problem_.clear();
  return true;
}

// From here on the length of the body is decoded_. DoRead treats this as end of file rather than
// as a failed read, so problem_ is where damage shows.
void LzmaStream::Finish(std::string problem) {
  ended_ = true;
  problem_ = std::move(problem);
}

// Decodes into a stack buffer, copies the result to the head and the ring, and only then judges
// the decoder's status, so bytes that came out before damage stay readable.
int32_t LzmaStream::DecodeStretch() {
  uint8_t stretch[kStretchBytes];
  // The limit includes the 8-byte header: with a limit of 100 and 60 body bytes decoded, 32
  // remain. The comparison comes first because the unsigned subtraction would wrap.
  const uint64_t room = settings_.maxPlainBytes > kHeaderBytes + decoded_
                            ? settings_.maxPlainBytes - kHeaderBytes - decoded_
                            : 0;
  if (room == 0) {
    Finish("the LZMA data unpacks to more than this host accepts (" +
           std::to_string(settings_.maxPlainBytes) + " bytes)");
    return 0;
  }
  lzma_.next_out = stretch;
  lzma_.avail_out =
      static_cast<size_t>(std::min<uint64_t>(room, sizeof stretch));
  lzma_ret status = LZMA_OK;
  while (lzma_.avail_out > 0 && status == LZMA_OK) {
    // Refilled only once the decoder has consumed everything, since next_in points into input_ and
    // the resize may move or overwrite it.
    if (lzma_.avail_in == 0 && inputNext_ < compressedEnd_) {
      input_.resize(static_cast<size_t>(
          std::min<uint64_t>(kInputChunk, compressedEnd_ - inputNext_)));
      uint32_t got = 0;
      const int32_t failure =
          source_.ReadAt(inputNext_, input_.data(),
                         static_cast<uint32_t>(input_.size()), &got);
      if (failure != 0) return failure;
      // Lowering the end makes last true in this same pass, so the decoder is told to finish
      // instead of the loop asking the source again.
      if (got == 0) compressedEnd_ = inputNext_;  // shorter than it said
      inputNext_ += got;
      lzma_.next_in = input_.data();
      lzma_.avail_in = got;
    }
    const bool last = lzma_.avail_in == 0 && inputNext_ >= compressedEnd_;
    const size_t before = lzma_.avail_out;
    status = lzma_code(&lzma_, last ? LZMA_FINISH : LZMA_RUN);
    // The data may end without its marker: no input left, no progress.
    if (status == LZMA_OK && last && lzma_.avail_out == before) {
      // liblzma lets one call without progress pass as LZMA_OK and reports LZMA_BUF_ERROR on the
      // next; setting it here ends the loop at once.
      status = LZMA_BUF_ERROR;
    }
  }
  const auto produced = static_cast<uint32_t>(lzma_.next_out - stretch);
  // The head grows only at its own end: after a restart, decoding passes
  // through what it holds already.
  const uint64_t reached = decoded_ + produced;
  // With keepBytes at 100000 and full stretches of 65536, the first is kept whole and the second
  // adds its first 34464 bytes. Starting at the larger of decoded_ and the head's size keeps a
  // byte from being added twice.
  if (reached > head_.size() && head_.size() < settings_.keepBytes) {
    const uint64_t from = std::max<uint64_t>(decoded_, head_.size());
    const uint64_t to = std::min(reached, settings_.keepBytes);
    head_.insert(head_.end(), stretch + (from - decoded_),
                 stretch + (to - decoded_));
  }
  // A stretch that crosses the ring's end is copied in two parts: 1000 bytes at body position
  // 1048000 put 576 at the end and 424 at slot 0.
  for (uint32_t done = 0; done < produced;) {
    const auto at = static_cast<uint32_t>((decoded_ + done) % kCacheBytes);
    const uint32_t count = std::min(produced - done, kCacheBytes - at);
    std::memcpy(cache_.get() + at, stretch + done, count);
    done += count;
  }
  // Advanced only now, because the copies above use decoded_ as the body position of stretch[0].
  decoded_ += produced;
  cached_ = std::min<uint64_t>(cached_ + produced, kCacheBytes);

  // FileLength counts the header, so 5008 means 5000 body bytes; a value of 8 or less expects
  // none.
  const uint64_t expected =
      fileLength_ > kHeaderBytes ? fileLength_ - kHeaderBytes : 0;
  switch (status) {
    case LZMA_OK:
      break;
    case LZMA_STREAM_END:
      Finish({});
      break;
    case LZMA_BUF_ERROR:
      // No end marker: whole when FileLength's bytes all came.
      Finish(decoded_ >= expected
                 ? std::string()
                 : "the LZMA data ends early: " + std::to_string(decoded_) +
                       " of " + std::to_string(expected) +
                       " bytes unpacked (truncated movie?)");
      break;
    case LZMA_DATA_ERROR:
      Finish("the LZMA data is corrupt (after " + std::to_string(decoded_) +
             " unpacked bytes)");
      break;
    case LZMA_MEM_ERROR:
      Finish("no memory for the LZMA decoder");
      break;
    default:
      Finish("the LZMA decoder failed (liblzma code " +
             std::to_string(static_cast<int>(status)) + ")");
      break;
  }
  return 0;
}

// The loop ends because a stretch that does not finish the data has filled its output, which holds
// at least one byte, and maxPlainBytes bounds the total.
int32_t LzmaStream::DecodeToEnd() {
  while (!ended_) {
    if (const int32_t failure = DecodeStretch(); failure != 0) return failure;
  }
  return 0;
}

// The head is tried first, so after a restart its bytes are served even where decoded_ has not
// caught up with them. The count may fall short at the head's end or where the ring wraps, so the
// caller loops; 0 means neither holds the byte.
uint32_t LzmaStream::CopyOut(uint64_t from, uint8_t* out,
                             uint32_t count) const {
  if (from < head_.size()) {
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(count, head_.size() - from));
    std::memcpy(out, head_.data() + from, n);
    return n;
  }
  if (from >= decoded_ || from < decoded_ - cached_) return 0;
  const auto at = static_cast<uint32_t>(from % kCacheBytes);
  const auto n = static_cast<uint32_t>(
      std::min<uint64_t>({count, decoded_ - from, uint64_t{kCacheBytes - at}}));
  std::memcpy(out, cache_.get() + at, n);
  return n;
}

// Each pass takes bytes from the header, the head or the ring; failing that, it restarts or
// decodes one more stretch and looks again. A successful read is short only at the end of the
// data.
int32_t LzmaStream::DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) {
  *bytesRead = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*bytesRead < size) {
    const uint32_t wanted = size - *bytesRead;
    if (position_ < kHeaderBytes) {
      const auto n = static_cast<uint32_t>(
          std::min<uint64_t>(wanted, kHeaderBytes - position_));
      std::memcpy(out + *bytesRead, header_ + position_, n);
      position_ += n;
      *bytesRead += n;
      continue;
    }
    const uint64_t body = position_ - kHeaderBytes;
    if (const uint32_t n = CopyOut(body, out + *bytesRead, wanted); n > 0) {
      position_ += n;
      *bytesRead += n;
      continue;
    }
    if (body < decoded_) {
      // Behind the head and the cache: decode again from the start.
      std::string error;
      // This sets decoded_ to 0, so the next passes decode forward until the ring holds the wanted
      // byte.
      if (!StartDecoder(&error)) return 1;
      ++restarts_;
      continue;
    }
    // A position at or past the end reads 0 bytes and succeeds.
    if (ended_) break;
    if (const int32_t failure = DecodeStretch(); failure != 0) return failure;
  }
  return 0;
}

int32_t LzmaStream::DoSeek(int32_t origin, int64_t offset) {
  // The true length is known only once everything is decoded, so a seek from the end pays for that
  // here. Stepping back restarts nothing yet; the next DoRead does so if it must.
  if (origin == HOST_SEEK_END) {
    if (const int32_t failure = DecodeToEnd(); failure != 0) return failure;
  }
  return SeekTarget(origin, offset, kHeaderBytes + decoded_, &position_) ? 0
                                                                         : 1;
}

}  // namespace kxhost

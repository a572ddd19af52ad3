// lzma_stream.h: the plain movie an LZMA movie holds, as a seekable file.
//
// The filter reads plain and zlib-compressed movies; an LZMA movie (ZWS,
// see lzma_movie.h for its layout) is handed to it as this stream, which
// looks like the plain movie: "FWS", the version and FileLength from the
// LZMA header, then the bytes the raw LZMA data decodes to. Memory stays
// bounded however large the movie:
//   - liblzma's raw LZMA1 decoder, set up from the header's five property
//     bytes, reads at most CompressedLength bytes of the source;
//   - the first keepBytes of output (32 MiB unless told) are kept, so the
//     filter's seek to the end and back costs one decoding for a movie no
//     longer than that;
//   - a cache holds the last kCacheBytes decoded, for reads in order and
//     short steps back;
//   - any other step back decodes again from the start.
//
// The data ends at its end marker, at the end of the compressed bytes, at
// damage, or at maxPlainBytes, whichever comes first: that is the length,
// and problem() says why when the plain movie is not whole (damage, data
// that ends before FileLength said, or more than the limit).
#pragma once

#include <lzma.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kxhost/host_stream.h"
#include "kxhost/source_reader.h"

namespace kxhost {

struct LzmaStreamSettings {
  uint64_t keepBytes = uint64_t{32} << 20;
  // What a FileLength can say at most: a plain movie is never longer.
  uint64_t maxPlainBytes = UINT32_MAX;
  // The decoder's memory (its dictionary, mostly); an authoring tool uses
  // at most 64 MiB, a property byte claiming more is refused.
  uint64_t maxDecoderMemory = uint64_t{1} << 30;
};

class LzmaStream final : public HostStream {
 public:
  static constexpr uint32_t kCacheBytes = 1u << 20;
  static constexpr uint32_t kStretchBytes = 64u << 10;

  // A new stream of the family over source (an LZMA movie from its first
  // byte), which must outlive it. Null, with the reason in *error in words
  // fit for a user, when the header is cut off, is no ZWS header or holds
  // properties the decoder refuses.
  static LzmaStream* Open(StreamFamily& family, HostFile* source,
                          std::string* error,
                          const LzmaStreamSettings& settings = {});

  ~LzmaStream() override;

  // Why the data ended before the plain movie was whole; empty when it
  // ended at its end marker or after FileLength bytes, or when the end has
  // not been reached yet.
  const std::string& problem() const { return problem_; }
  // Bytes of plain movie decoded so far, the 8-byte header included.
  uint64_t decoded() const { return kHeaderBytes + decoded_; }
  // Whether the decoder has reached the end of the data.
  bool ended() const { return ended_; }
  // Times decoding started again from the start.
  uint64_t restarts() const { return restarts_; }

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }

 private:
  static constexpr uint64_t kHeaderBytes = 8;

  LzmaStream(StreamFamily& family, HostFile* source,
             const LzmaStreamSettings& settings);

  // Sets the decoder up at the start of the data.
  bool StartDecoder(std::string* error);
  // Decodes the next stretch into the head and the cache. Nonzero only
  // when the source fails.
  int32_t DecodeStretch();
  void Finish(std::string problem);
  int32_t DecodeToEnd();
  // Bytes of body [from, from + count) that the head or cache holds,
  // copied to out; how many were.
  uint32_t CopyOut(uint64_t from, uint8_t* out, uint32_t count) const;

  SourceReader source_;
  LzmaStreamSettings settings_;
  uint8_t header_[kHeaderBytes] = {};
  uint8_t properties_[5] = {};
  uint64_t fileLength_ = 0;
  uint64_t compressedEnd_ = 0;  // source position after the LZMA data

  lzma_stream lzma_ = LZMA_STREAM_INIT;
  std::vector<uint8_t> input_;
  uint64_t inputNext_ = 0;  // source position of the next byte to fetch
  uint64_t decoded_ = 0;    // body bytes decoded
  bool ended_ = false;
  std::string problem_;
  uint64_t restarts_ = 0;

  std::vector<uint8_t> head_;
  std::unique_ptr<uint8_t[]> cache_;  // body byte p at p % kCacheBytes
  uint64_t cached_ = 0;               // valid bytes, those before decoded_

  uint64_t position_ = 0;  // in the plain movie, header included
};

}  // namespace kxhost

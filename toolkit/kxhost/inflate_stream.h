// inflate_stream.h: the inflated contents of a zlib stream, seekable.
//
// What openDerived builds for HOST_DERIVED_INFLATE: the body of a compressed
// movie, read through another HostFile (the range). The filter reads it in
// order, asks for its length by seeking to the end, and seeks back to any
// earlier position, so the stream must be seekable both ways while holding
// only a bounded amount of memory however large the movie is.
//
// How positions are reached:
//   - Restart points. While inflating new ground, at the end of a deflate
//     block at least span bytes past the last point, the stream records the
//     output position, the compressed position (byte and bit) and the 32 KiB
//     of output before it (the window a later block may copy from). A seek
//     re-inflates from the nearest point at or before the target instead of
//     from the start. The stream's start is always the first point. When
//     kMaxRestartPoints are held, every other one is dropped and the span
//     doubles, so the points never hold more than kMaxRestartPoints windows.
//   - A cache of the last kCacheBytes bytes inflated: reads in order, a step
//     back, or a return to a position just read are served from it. A movie
//     no longer than the cache is inflated once, whatever the seeks.
//   - Seeking to the end inflates up to the end once, recording the points
//     on the way; later seeks anywhere then cost at most one span.
//
// A damaged stream (bad data, a wrong check value, a truncated body) ends at
// the last byte that could be inflated: that is its length, and reads there
// deliver nothing. Bytes after the end of the zlib stream are ignored.
// Reads answer nonzero only when the source does, or memory runs out.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kxhost/host_stream.h"
#include "kxhost/source_reader.h"

namespace kxhost {

class InflateStream final : public HostStream {
 public:
  static constexpr uint64_t kDefaultSpan = uint64_t{1} << 20;
  static constexpr size_t kMaxRestartPoints = 64;
  static constexpr uint32_t kCacheBytes = 256u << 10;

  // A new stream of the family over source, which must outlive it. span is
  // the initial distance between restart points, 0 for kDefaultSpan. Null
  // when zlib cannot be set up.
  static InflateStream* Open(StreamFamily& family, HostFile* source,
                             uint64_t span);

  ~InflateStream() override;

  // The restart points held now and the distance between them.
  size_t restartPoints() const { return points_.size(); }
  uint64_t span() const { return span_; }

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }

 private:
  struct RestartPoint {
    uint64_t output;  // bytes inflated before the point
    uint64_t input;   // compressed bytes wholly consumed before it
    int bits;         // bits of the byte before input still to be used, 0-7
    std::vector<uint8_t> window;  // the output just before the point
  };

  enum class Progress {
    More,    // the output room was filled; more may follow
    Ended,   // the stream ended, cleanly or at damage
    Failed,  // the source failed or memory ran out
  };

  InflateStream(StreamFamily& family, HostFile* source, uint64_t span);

  // Inflates into out, up to capacity bytes, recording restart points on
  // new ground. *produced receives the bytes inflated; on Failed, *failure
  // the code to answer.
  Progress Inflate(uint8_t* out, uint32_t capacity, uint32_t* produced,
                   int32_t* failure);
  // Inflates the next stretch into the cache.
  Progress InflateIntoCache(int32_t* failure);
  void NoteEnd();
  void MaybeAddRestartPoint();
  void ThinRestartPoints();
  // The last point at or before output position target.
  size_t NearestPoint(uint64_t target) const;
  int32_t RestartAt(size_t point);
  // Brings the inflater to where target is in the cache or is the next byte
  // to inflate, or to the end when target lies past it.
  int32_t Reach(uint64_t target);
  int32_t InflateToEnd();

  uint64_t CacheBegin() const { return inflated_ - cached_; }
  // Copies bytes from the cache at position, as many as lie contiguous
  // there, up to size.
  uint32_t CopyFromCache(uint64_t position, uint8_t* out, uint32_t size) const;
  // Keeps the tail of count bytes just inflated outside the cache.
  void KeepInCache(const uint8_t* data, uint64_t count);

  SourceReader source_;
  z_stream zlib_{};
  bool zlibReady_ = false;

  std::vector<uint8_t> input_;
  uint64_t inputNext_ = 0;  // source position of the next byte to fetch
  bool inputExhausted_ = false;

  uint64_t inflated_ = 0;  // output position the inflater has reached
  bool inflaterEnded_ = false;
  bool inflaterUsable_ = true;  // false after a restart that failed midway

  std::vector<uint8_t> cache_;  // byte p lives at p % kCacheBytes
  uint64_t cached_ = 0;         // valid bytes, those just before inflated_

  std::vector<RestartPoint> points_;  // by output position; [0]: the start
  uint64_t span_;

  bool lengthKnown_ = false;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
};

}  // namespace kxhost

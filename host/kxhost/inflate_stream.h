// inflate_stream.h: the inflated contents of a zlib stream, seekable.
//
// What openDerived builds for HOST_DERIVED_INFLATE: the body of a compressed
// movie, read through another HostFile (the range). The filter reads it in
// order, asks for its length by seeking to the end, and seeks back to any
// earlier position, so the stream must be seekable both ways while holding
// only a bounded amount of memory however large the movie is.
//
// How positions are reached:
//   - The head: the first keepBytes of output (32 MiB unless told) are
//     inflated straight into a block kept for them. The length is known
//     only once everything is inflated, and the filter then reads again
//     from the start; for a movie no longer than the head that second
//     reading costs nothing (one inflate pass, no copy but the one into
//     the reader's buffer), and for a longer one it begins keepBytes in.
//   - Restart points. While inflating new ground, at least span bytes past
//     the last point, the stream records where the inflater stands: for
//     zlib at the end of a deflate block, the output position, the
//     compressed position (byte and bit) and the 32 KiB of output before
//     it (the window a later block may copy from); for ISA-L anywhere
//     between two calls, its whole state (which holds that window). A
//     seek re-inflates from the nearest point at or before the target
//     instead of from the start. The stream's start is always the first
//     point. When kMaxRestartPoints are held, every other one is dropped
//     and the span doubles, so the points never hold more than
//     kMaxRestartPoints windows.
//   - A cache of the last kCacheBytes bytes inflated: reads in order, a step
//     back, or a return to a position just read are served from it.
//   - Seeking to the end inflates up to the end once, recording the points
//     on the way; later seeks anywhere then cost at most one span.
//
// Which inflater: ISA-L's when the toolkit is built with it (KX_SWF_ISAL)
// and the settings allow it, about one and a half times as fast as zlib on
// movie bodies; zlib otherwise. The two agree on every intact stream. On
// damage they may not (each stops where it finds the damage, which need
// not be the same byte), and what a damaged stream delivers is zlib's: when
// ISA-L meets damage, a wrong check value or the end of the input before
// the stream's end, the stream forgets everything ISA-L made and inflates
// again from the start with zlib, for good.
//
// A damaged stream (bad data, a wrong check value, a truncated body) ends at
// the last byte that zlib could inflate: that is its length, and reads
// there deliver nothing. Bytes after the end of the zlib stream are ignored.
// Reads answer nonzero only when the source does, or memory runs out.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kxhost/host_stream.h"
#include "kxhost/source_reader.h"

struct inflate_state;

namespace kxhost {

struct IsalInflater;

// The whole output of a stream, handed over when it closes (see
// InflateStream::HandOverOnClose).
struct InflatedBytes {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;
};

struct InflateSettings {
  uint64_t span = 0;               // between restart points; 0: kDefaultSpan
  uint64_t keepBytes = UINT64_MAX; // the head; UINT64_MAX: kDefaultKeepBytes
  bool fast = true;                // ISA-L when built with it
};

class InflateStream final : public HostStream {
 public:
  static constexpr uint64_t kDefaultSpan = uint64_t{1} << 20;
  static constexpr size_t kMaxRestartPoints = 64;
  static constexpr uint32_t kCacheBytes = 256u << 10;
  static constexpr uint64_t kDefaultKeepBytes = uint64_t{32} << 20;
  // Output inflated into the cache at a time for a reader; divides
  // kCacheBytes, so a stretch never wraps.
  static constexpr uint32_t kStretchBytes = 64u << 10;

  // Whether this build has the faster inflater.
  static bool FastAvailable();
  // Whether the faster inflater is loaded already: it then costs no load.
  static bool FastLoaded();

  // A new stream of the family over source, which must outlive it. Null
  // when the inflater cannot be set up.
  static InflateStream* Open(StreamFamily& family, HostFile* source,
                             const InflateSettings& settings);
  static InflateStream* Open(StreamFamily& family, HostFile* source,
                             uint64_t span) {
    return Open(family, source, InflateSettings{span});
  }

  ~InflateStream() override;

  // The restart points held now and the distance between them.
  size_t restartPoints() const { return points_.size(); }
  uint64_t span() const { return span_; }
  // Bytes of output kept from the start.
  uint64_t headBytes() const { return headSize_; }
  // Whether ISA-L inflates now (false from the start, or after damage).
  bool inflatingFast() const { return fast_; }
  // When the stream closes with its whole output in the head (its length
  // known and no longer than the head), the head goes to *into instead of
  // being freed: a later reader of the same body (the host's script pass)
  // need not inflate it again. into must outlive the stream.
  void HandOverOnClose(InflatedBytes* into) { handOver_ = into; }

 protected:
  int32_t DoRead(void* buffer, uint32_t size, uint32_t* bytesRead) override;
  int32_t DoSeek(int32_t origin, int64_t offset) override;
  uint64_t DoTell() const override { return position_; }
  int32_t DoClose() override;

 private:
  struct RestartPoint {
    uint64_t output;  // bytes inflated before the point
    uint64_t input;   // compressed bytes wholly consumed before it
    int bits;         // zlib: bits of the byte before input still to be used
    std::vector<uint8_t> window;  // zlib: the output just before the point
    std::vector<uint8_t> state;   // ISA-L: its state, cut after its output
  };

  enum class Progress {
    More,    // the output room was filled; more may follow
    Ended,   // the stream ended, cleanly or at damage
    Failed,  // the source failed or memory ran out
    Again,   // ISA-L met damage: zlib starts over; nothing was made
  };

  InflateStream(StreamFamily& family, HostFile* source,
                const InflateSettings& settings);

  // Inflates into out, up to capacity bytes, recording restart points on
  // new ground. *produced receives the bytes
  // inflated; on Failed, *failure the code to answer.
  Progress Inflate(uint8_t* out, uint32_t capacity, uint32_t* produced,
                   int32_t* failure);
  Progress InflateWithZlib(uint8_t* out, uint32_t capacity, int32_t* failure);
  Progress InflateWithIsal(uint8_t* out, uint32_t capacity, int32_t* failure);
  // Refills the compressed input when it is used up. false on Failed.
  bool FetchInput(uint32_t* available, int32_t* failure);
  // Inflates the next stretch of at most stretch bytes: into the head
  // while the inflater is at its end, into the cache past it.
  Progress InflateNext(int32_t* failure, uint32_t stretch = kStretchBytes);
  // Whether the next bytes inflated extend the head.
  bool AtHeadEnd() const {
    return inflated_ == headSize_ && headSize_ < keepBytes_;
  }
  // Room for the head to grow by at least one byte.
  void GrowHead();
  void NoteEnd();
  // ISA-L met damage: back to the start with zlib.
  int32_t GiveUpFast();
  bool PointDue() const;
  void MaybeAddRestartPoint();
  void AddIsalPoint();
  void ThinRestartPoints();
  // The last point at or before output position target.
  size_t NearestPoint(uint64_t target) const;
  int32_t RestartAt(size_t point);
  // Brings the inflater to where target is in the head or the cache or is
  // the next byte to inflate, or to the end when target lies past it.
  int32_t Reach(uint64_t target);
  int32_t InflateToEnd();

  uint64_t CacheBegin() const { return inflated_ - cached_; }
  // Copies bytes from the cache at position, as many as lie contiguous
  // there, up to size.
  uint32_t CopyFromCache(uint64_t position, uint8_t* out, uint32_t size) const;
  // Keeps the tail of count bytes just inflated outside the cache.
  void KeepInCache(const uint8_t* data, uint64_t count);
  // The cache, taken at its first use: a movie that fits in the head never
  // needs it, and does not map and unmap its 256 KiB.
  uint8_t* Cache();

  SourceReader source_;
  z_stream zlib_{};
  bool zlibReady_ = false;
  std::unique_ptr<inflate_state> isal_;
  const IsalInflater* isalCalls_ = nullptr;  // ISA-L's calls, when fast
  bool fast_ = false;

  // Compressed input as fetched. Left uninitialized, as is ISA-L's state
  // (87 KB, set up by its init call): a small movie touches few pages.
  std::unique_ptr<uint8_t[]> input_;
  uint64_t inputNext_ = 0;  // source position of the next byte to fetch
  bool inputExhausted_ = false;

  uint64_t inflated_ = 0;  // output position the inflater has reached
  bool inflaterEnded_ = false;
  bool inflaterUsable_ = true;  // false after a restart that failed midway

  // Output [0, headSize_). Left uninitialized and taken whole (up to
  // kDefaultKeepBytes) at the first byte: pages not written are never
  // resident, and growing by copies would hold two blocks at once.
  std::unique_ptr<uint8_t[]> head_;
  uint64_t headSize_ = 0;
  uint64_t headCapacity_ = 0;
  bool headAdvised_ = false;  // its unfilled rest asked for large pages
  uint64_t keepBytes_;

  // Byte p lives at p % kCacheBytes; null until Cache() first takes it.
  // Left uninitialized: only what was inflated into it is read.
  std::unique_ptr<uint8_t[]> cache_;
  uint64_t cached_ = 0;         // valid bytes, those just before inflated_

  std::vector<RestartPoint> points_;  // by output position; [0]: the start
  uint64_t firstSpan_;
  uint64_t span_;

  bool lengthKnown_ = false;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
  InflatedBytes* handOver_ = nullptr;
};

}  // namespace kxhost

// inflate_stream.cpp: inflating, restart points and the output cache.
#include "kxhost/inflate_stream.h"

#include <algorithm>
#include <cstring>

#include "kxhost/seek_target.h"

namespace kxhost {

namespace {

// Compressed bytes fetched from the source at a time.
constexpr uint32_t kInputBytes = 64u << 10;
// Output inflated into the cache at a time; divides kCacheBytes, so a
// stretch never wraps.
constexpr uint32_t kCacheStretch = 64u << 10;
// Reads at least this large are inflated straight into the caller's buffer,
// and only their tail is copied into the cache. Below it that saves nothing,
// as every byte would be copied into the cache anyway, and costs: zlib is
// slower on short runs of output. So smaller reads are served from the
// cache, which is filled a stretch at a time.
constexpr uint32_t kDirectReadMin = InflateStream::kCacheBytes;
// The most a deflate block may copy from: a restart point keeps this much.
constexpr uInt kWindowBytes = 32u << 10;
// Our answers when zlib runs out of memory, and when the source no longer
// holds a byte it held when a restart point was taken.
constexpr int32_t kOutOfMemory = 2;
constexpr int32_t kSourceShrank = 3;

static_assert(InflateStream::kCacheBytes % kCacheStretch == 0);

}  // namespace

InflateStream::InflateStream(StreamFamily& family, HostFile* source,
                             uint64_t span)
    : HostStream(family, "inflate"),
      source_(source),
      input_(kInputBytes),
      cache_(kCacheBytes),
      span_(span != 0 ? span : kDefaultSpan) {
  zlibReady_ = inflateInit(&zlib_) == Z_OK;
  points_.reserve(kMaxRestartPoints);
  points_.push_back(RestartPoint{0, 0, 0, {}});
}

InflateStream::~InflateStream() {
  if (zlibReady_) inflateEnd(&zlib_);
}

InflateStream* InflateStream::Open(StreamFamily& family, HostFile* source,
                                   uint64_t span) {
  if (source == nullptr) return nullptr;
  auto* stream = new InflateStream(family, source, span);
  if (!stream->zlibReady_) {
    // Not yet handed out, so it ends here rather than through close.
    delete stream;
    return nullptr;
  }
  return stream;
}

InflateStream::Progress InflateStream::Inflate(uint8_t* out, uint32_t capacity,
                                               uint32_t* produced,
                                               int32_t* failure) {
  *produced = 0;
  if (inflaterEnded_) return Progress::Ended;
  zlib_.next_out = out;
  zlib_.avail_out = capacity;
  Progress progress = Progress::More;
  while (zlib_.avail_out > 0) {
    if (zlib_.avail_in == 0 && !inputExhausted_) {
      uint32_t got = 0;
      const int32_t result =
          source_.ReadAt(inputNext_, input_.data(), kInputBytes, &got);
      inputNext_ += got;
      zlib_.next_in = input_.data();
      zlib_.avail_in = got;
      // Bytes that came with a failure are used; the failure is answered
      // when it leaves nothing to work on, and the next read tries again.
      if (result != 0 && got == 0) {
        *failure = result;
        progress = Progress::Failed;
        break;
      }
      if (got == 0) inputExhausted_ = true;
    }
    const uInt roomBefore = zlib_.avail_out;
    // Z_BLOCK returns at each block's end: the only places a restart point
    // can be taken.
    const int status = inflate(&zlib_, Z_BLOCK);
    inflated_ += roomBefore - zlib_.avail_out;
    if (status == Z_MEM_ERROR) {
      *failure = kOutOfMemory;
      progress = Progress::Failed;
      break;
    }
    if (status == Z_BUF_ERROR && zlib_.avail_in == 0 && !inputExhausted_) {
      continue;  // wants input that the source may still have
    }
    if (status != Z_OK) {
      // Z_STREAM_END; Z_DATA_ERROR for damage or a wrong check value;
      // Z_NEED_DICT, as no dictionary can be given; Z_BUF_ERROR, the input
      // ended inside the stream. Everything inflated so far stands.
      NoteEnd();
      progress = Progress::Ended;
      break;
    }
    // Bit 7: at a block's end (or the header's); bit 6: the last block.
    if ((zlib_.data_type & 128) != 0 && (zlib_.data_type & 64) == 0) {
      MaybeAddRestartPoint();
    }
  }
  *produced = capacity - zlib_.avail_out;
  return progress;
}

InflateStream::Progress InflateStream::InflateIntoCache(int32_t* failure) {
  const auto slot = static_cast<uint32_t>(inflated_ % kCacheBytes);
  const uint32_t room = std::min(kCacheStretch, kCacheBytes - slot);
  uint32_t produced = 0;
  const Progress progress =
      Inflate(cache_.data() + slot, room, &produced, failure);
  cached_ = std::min<uint64_t>(kCacheBytes, cached_ + produced);
  return progress;
}

void InflateStream::NoteEnd() {
  inflaterEnded_ = true;
  lengthKnown_ = true;
  length_ = inflated_;
}

void InflateStream::MaybeAddRestartPoint() {
  // Only new ground adds points: the last one is the furthest.
  if (inflated_ < points_.back().output + span_) return;
  if (points_.size() == kMaxRestartPoints) {
    ThinRestartPoints();
    if (inflated_ < points_.back().output + span_) return;
  }
  RestartPoint point{inflated_, inputNext_ - zlib_.avail_in,
                     zlib_.data_type & 7, std::vector<uint8_t>(kWindowBytes)};
  uInt windowLength = 0;
  if (inflateGetDictionary(&zlib_, point.window.data(), &windowLength) !=
      Z_OK) {
    return;  // no point here; the next block's end may serve
  }
  point.window.resize(windowLength);
  points_.push_back(std::move(point));
}

void InflateStream::ThinRestartPoints() {
  // Keeps the start and every other point after it: the points stay about
  // evenly spread at twice the distance.
  size_t kept = 0;
  for (size_t i = 0; i < points_.size(); i += 2) {
    if (kept != i) points_[kept] = std::move(points_[i]);
    ++kept;
  }
  points_.resize(kept);
  if (span_ <= UINT64_MAX / 2) span_ *= 2;
}

size_t InflateStream::NearestPoint(uint64_t target) const {
  const auto after = std::upper_bound(
      points_.begin(), points_.end(), target,
      [](uint64_t at, const RestartPoint& point) { return at < point.output; });
  // points_[0] is at 0, so at least one point is at or before target.
  return static_cast<size_t>(after - points_.begin()) - 1;
}

int32_t InflateStream::RestartAt(size_t index) {
  const RestartPoint& point = points_[index];
  // Until this completes, the inflater's state matches no position.
  inflaterUsable_ = false;
  zlib_.next_in = input_.data();
  zlib_.avail_in = 0;
  inputNext_ = point.input;
  inputExhausted_ = false;
  inflaterEnded_ = false;
  inflated_ = point.output;
  cached_ = 0;
  // The start carries the zlib header and trailer; other points fall inside
  // the raw deflate data.
  const int windowBits = index == 0 ? MAX_WBITS : -MAX_WBITS;
  if (inflateReset2(&zlib_, windowBits) != Z_OK) return kOutOfMemory;
  if (point.bits != 0) {
    uint8_t partial = 0;
    uint32_t got = 0;
    const int32_t result = source_.ReadAt(point.input - 1, &partial, 1, &got);
    if (result != 0) return result;
    if (got != 1) return kSourceShrank;
    inflatePrime(&zlib_, point.bits, partial >> (8 - point.bits));
  }
  if (!point.window.empty() &&
      inflateSetDictionary(&zlib_, point.window.data(),
                           static_cast<uInt>(point.window.size())) != Z_OK) {
    return kOutOfMemory;
  }
  inflaterUsable_ = true;
  return 0;
}

int32_t InflateStream::Reach(uint64_t target) {
  if (inflaterUsable_ && CacheBegin() <= target && target <= inflated_) {
    return 0;
  }
  const size_t nearest = NearestPoint(target);
  // Behind the cache there is no way but a restart; ahead, a point past the
  // inflater skips the ground between.
  if (!inflaterUsable_ || target < CacheBegin() ||
      points_[nearest].output > inflated_) {
    if (const int32_t result = RestartAt(nearest); result != 0) return result;
  }
  while (inflated_ < target && !inflaterEnded_) {
    int32_t failure = 0;
    if (InflateIntoCache(&failure) == Progress::Failed) return failure;
  }
  return 0;
}

int32_t InflateStream::InflateToEnd() {
  // From the furthest point when the inflater is behind it: the ground up to
  // there was inflated before and yields nothing new.
  const uint64_t from = std::max(inflated_, points_.back().output);
  if (const int32_t result = Reach(from); result != 0) return result;
  while (!inflaterEnded_) {
    int32_t failure = 0;
    if (InflateIntoCache(&failure) == Progress::Failed) return failure;
  }
  return 0;
}

uint32_t InflateStream::CopyFromCache(uint64_t position, uint8_t* out,
                                      uint32_t size) const {
  const auto slot = static_cast<uint32_t>(position % kCacheBytes);
  const auto count = static_cast<uint32_t>(
      std::min<uint64_t>({size, inflated_ - position, kCacheBytes - slot}));
  std::memcpy(out, cache_.data() + slot, count);
  return count;
}

void InflateStream::KeepInCache(const uint8_t* data, uint64_t count) {
  const uint64_t kept = std::min<uint64_t>(count, kCacheBytes);
  const uint8_t* from = data + (count - kept);
  uint64_t at = inflated_ - kept;
  for (uint64_t left = kept; left > 0;) {
    const auto slot = static_cast<uint32_t>(at % kCacheBytes);
    const auto chunk =
        static_cast<uint32_t>(std::min<uint64_t>(left, kCacheBytes - slot));
    std::memcpy(cache_.data() + slot, from, chunk);
    from += chunk;
    at += chunk;
    left -= chunk;
  }
  cached_ = std::min<uint64_t>(kCacheBytes, cached_ + count);
}

int32_t InflateStream::DoRead(void* buffer, uint32_t size,
                              uint32_t* bytesRead) {
  *bytesRead = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (*bytesRead < size) {
    if (lengthKnown_ && position_ >= length_) break;
    if (const int32_t result = Reach(position_); result != 0) return result;
    const uint32_t wanted = size - *bytesRead;
    if (position_ < inflated_) {
      const uint32_t count = CopyFromCache(position_, out + *bytesRead, wanted);
      position_ += count;
      *bytesRead += count;
      continue;
    }
    if (inflaterEnded_) break;
    // The inflater stands at position_: the next bytes are new output.
    int32_t failure = 0;
    Progress progress;
    if (wanted >= kDirectReadMin) {
      uint32_t produced = 0;
      progress = Inflate(out + *bytesRead, wanted, &produced, &failure);
      KeepInCache(out + *bytesRead, produced);
      position_ += produced;
      *bytesRead += produced;
    } else {
      progress = InflateIntoCache(&failure);
    }
    if (progress == Progress::Failed) return failure;
  }
  return 0;
}

int32_t InflateStream::DoSeek(int32_t origin, int64_t offset) {
  if (origin == HOST_SEEK_END && !lengthKnown_) {
    if (const int32_t result = InflateToEnd(); result != 0) return result;
  }
  // Positions are resolved here; the inflating waits for the next read.
  return SeekTarget(origin, offset, length_, &position_) ? 0 : 1;
}

}  // namespace kxhost

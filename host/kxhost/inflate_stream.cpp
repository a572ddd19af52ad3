// inflate_stream.cpp: inflating, restart points and the output cache.
#include "kxhost/inflate_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <sys/mman.h>

#include "kxhost/isal_library.h"
#include "kxhost/seek_target.h"

#if KX_SWF_ISAL
#include <isa-l/igzip_lib.h>
#else
// Never made without ISA-L; complete only so that the pointer to it can be
// destroyed.
struct inflate_state {};
#endif

namespace kxhost {

namespace {

// Compressed bytes fetched from the source at a time.
constexpr uint32_t kInputBytes = 64u << 10;
constexpr uint32_t kCacheStretch = InflateStream::kStretchBytes;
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

// A head that fills past its first 2 MiB is better made of 2 MiB pages
// from there on: one page fault for each of them instead of 512 (a quarter
// of a large movie's time went into faulting its head in). Asked for once,
// when the filling reaches 2 MiB, for the rest of the block from the next
// 2 MiB boundary: a small movie makes no call (the advice takes the
// process's mapping lock, which the threads of a batch share), and a large
// one holds at most one large page more than it fills. Only advice: where
// the kernel gives no large pages, nothing changes.
constexpr uint64_t kLargePage = uint64_t{2} << 20;

void AdviseLargePages(uint8_t* from, uint64_t size) {
  const auto begin = reinterpret_cast<uintptr_t>(from);
  const uintptr_t first = (begin + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
  const uintptr_t end = (begin + size) & ~uintptr_t{kLargePage - 1};
  if (first >= end) return;
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

InflateStream::InflateStream(StreamFamily& family, HostFile* source,
                             const InflateSettings& settings)
    : HostStream(family, "inflate"),
      source_(source),
      input_(new uint8_t[kInputBytes]),
      keepBytes_(settings.keepBytes == UINT64_MAX ? kDefaultKeepBytes
                                                  : settings.keepBytes),
      firstSpan_(settings.span != 0 ? settings.span : kDefaultSpan),
      span_(firstSpan_) {
  // zlib is set up in any case: it takes over when ISA-L meets damage.
  zlibReady_ = inflateInit(&zlib_) == Z_OK;
#if KX_SWF_ISAL
  if (settings.fast && (isalCalls_ = IsalLibrary()) != nullptr) {
    isal_.reset(new inflate_state);
    isalCalls_->init(isal_.get());
    isal_->crc_flag = ISAL_ZLIB;
    fast_ = true;
  }
#endif
  points_.reserve(kMaxRestartPoints);
  points_.push_back(RestartPoint{0, 0, 0, {}, {}});
}

InflateStream::~InflateStream() {
  if (zlibReady_) inflateEnd(&zlib_);
}

int32_t InflateStream::DoClose() {
  if (handOver_ != nullptr && lengthKnown_ && length_ == headSize_ &&
      head_ != nullptr) {
    handOver_->bytes = std::move(head_);
    handOver_->size = headSize_;
  }
  return 0;
}

bool InflateStream::FastAvailable() { return IsalLibrary() != nullptr; }

bool InflateStream::FastLoaded() { return IsalLoaded(); }

InflateStream* InflateStream::Open(StreamFamily& family, HostFile* source,
                                   const InflateSettings& settings) {
  if (source == nullptr) return nullptr;
  auto* stream = new InflateStream(family, source, settings);
  if (!stream->zlibReady_) {
    // Not yet handed out, so it ends here rather than through close.
    delete stream;
    return nullptr;
  }
  return stream;
}

bool InflateStream::FetchInput(uint32_t* available, int32_t* failure) {
  uint32_t got = 0;
  const int32_t result =
      source_.ReadAt(inputNext_, input_.get(), kInputBytes, &got);
  inputNext_ += got;
  *available = got;
  // Bytes that came with a failure are used; the failure is answered when
  // it leaves nothing to work on, and the next read tries again.
  if (result != 0 && got == 0) {
    *failure = result;
    return false;
  }
  if (got == 0) inputExhausted_ = true;
  return true;
}

InflateStream::Progress InflateStream::Inflate(uint8_t* out, uint32_t capacity,
                                               uint32_t* produced,
                                               int32_t* failure) {
  *produced = 0;
  if (inflaterEnded_) return Progress::Ended;
  const uint64_t from = inflated_;
  const Progress progress = fast_ ? InflateWithIsal(out, capacity, failure)
                                  : InflateWithZlib(out, capacity, failure);
  if (progress == Progress::Again) {
    if (const int32_t result = GiveUpFast(); result != 0) {
      *failure = result;
      return Progress::Failed;
    }
    return Progress::Again;
  }
  *produced = static_cast<uint32_t>(inflated_ - from);
  return progress;
}

InflateStream::Progress InflateStream::InflateWithZlib(uint8_t* out,
                                                       uint32_t capacity,
                                                       int32_t* failure) {
  zlib_.next_out = out;
  zlib_.avail_out = capacity;
  Progress progress = Progress::More;
  while (zlib_.avail_out > 0) {
    if (zlib_.avail_in == 0 && !inputExhausted_) {
      uint32_t got = 0;
      const bool fetched = FetchInput(&got, failure);
      zlib_.next_in = input_.get();
      zlib_.avail_in = got;
      if (!fetched) {
        progress = Progress::Failed;
        break;
      }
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
  return progress;
}

InflateStream::Progress InflateStream::InflateWithIsal(uint8_t* out,
                                                       uint32_t capacity,
                                                       int32_t* failure) {
#if KX_SWF_ISAL
  inflate_state& state = *isal_;
  uint8_t* at = out;
  uint32_t room = capacity;
  while (room > 0) {
    if (state.avail_in == 0 && !inputExhausted_) {
      uint32_t got = 0;
      const bool fetched = FetchInput(&got, failure);
      state.next_in = input_.get();
      state.avail_in = got;
      if (!fetched) return Progress::Failed;
    }
    // On new ground a call ends where the next point falls due, so that
    // the points lie a span apart as zlib's do.
    uint32_t call = room;
    const uint64_t due = points_.back().output + span_;
    if (due > inflated_ && due - inflated_ < call) {
      call = static_cast<uint32_t>(due - inflated_);
    }
    const uint32_t inputBefore = state.avail_in;
    state.next_out = at;
    state.avail_out = call;
    const int result = isalCalls_->inflate(&state);
    const uint32_t made = call - state.avail_out;
    at += made;
    room -= made;
    inflated_ += made;
    // Damage, a wrong check value, a dictionary wanted, a bad header: what
    // the stream delivers then is zlib's.
    if (result != ISAL_DECOMP_OK) return Progress::Again;
    if (state.block_state == ISAL_BLOCK_FINISH) {
      NoteEnd();
      return Progress::Ended;
    }
    // Nothing moved: the input ended inside the stream (a call with no
    // input left), or the inflater is stuck.
    if (made == 0 && state.avail_in == inputBefore) return Progress::Again;
    if (PointDue()) AddIsalPoint();
  }
  return Progress::More;
#else
  (void)out, (void)capacity, (void)failure;
  return Progress::Again;
#endif
}

int32_t InflateStream::GiveUpFast() {
  fast_ = false;
  points_.resize(1);
  span_ = firstSpan_;
  headSize_ = 0;
  lengthKnown_ = false;
  return RestartAt(0);
}

void InflateStream::GrowHead() {
  const uint64_t capacity = std::min<uint64_t>(
      keepBytes_, std::max(2 * headCapacity_, kDefaultKeepBytes));
  std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(capacity)]);
  headAdvised_ = false;
  if (headSize_ > 0) {
    std::memcpy(grown.get(), head_.get(), static_cast<size_t>(headSize_));
  }
  head_ = std::move(grown);
  headCapacity_ = capacity;
}

bool InflateStream::PointDue() const {
  return inflated_ >= points_.back().output + span_;
}

void InflateStream::AddIsalPoint() {
#if KX_SWF_ISAL
  if (points_.size() == kMaxRestartPoints) {
    ThinRestartPoints();
    if (!PointDue()) return;
  }
  // Between two calls ISA-L keeps the window in its own buffer, so its
  // state is all a restart needs; the unused end of that buffer is not
  // kept.
  const inflate_state& state = *isal_;
  const size_t used = std::min<size_t>(
      sizeof state.tmp_out_buffer,
      static_cast<size_t>(std::max<int32_t>(state.tmp_out_valid, 0)));
  const size_t bytes = offsetof(inflate_state, tmp_out_buffer) + used;
  RestartPoint point{inflated_, inputNext_ - state.avail_in, 0, {},
                     std::vector<uint8_t>(bytes)};
  std::memcpy(point.state.data(), &state, bytes);
  points_.push_back(std::move(point));
#endif
}

InflateStream::Progress InflateStream::InflateNext(int32_t* failure,
                                                   uint32_t stretch) {
  if (AtHeadEnd()) {
    if (headSize_ == headCapacity_) GrowHead();
    if (!headAdvised_ && headSize_ >= kLargePage) {
      AdviseLargePages(head_.get() + headSize_, headCapacity_ - headSize_);
      headAdvised_ = true;
    }
    const auto room = static_cast<uint32_t>(
        std::min<uint64_t>(stretch, headCapacity_ - headSize_));
    uint32_t produced = 0;
    const Progress progress =
        Inflate(head_.get() + headSize_, room, &produced, failure);
    headSize_ += produced;
    // The cache holds the bytes just before the inflater; these are in the
    // head instead.
    cached_ = 0;
    return progress;
  }
  const auto slot = static_cast<uint32_t>(inflated_ % kCacheBytes);
  const uint32_t room = std::min(stretch, kCacheBytes - slot);
  uint32_t produced = 0;
  const Progress progress =
      Inflate(Cache() + slot, room, &produced, failure);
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
                     zlib_.data_type & 7, std::vector<uint8_t>(kWindowBytes),
                     {}};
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
  zlib_.next_in = input_.get();
  zlib_.avail_in = 0;
  inputNext_ = point.input;
  inputExhausted_ = false;
  inflaterEnded_ = false;
  inflated_ = point.output;
  cached_ = 0;
#if KX_SWF_ISAL
  if (fast_) {
    inflate_state& state = *isal_;
    if (index == 0) {
      isalCalls_->init(&state);
      state.crc_flag = ISAL_ZLIB;
    } else {
      std::memcpy(&state, point.state.data(), point.state.size());
    }
    state.next_in = input_.get();
    state.avail_in = 0;
    inflaterUsable_ = true;
    return 0;
  }
#endif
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
  if (target < headSize_) return 0;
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
    if (InflateNext(&failure) == Progress::Failed) return failure;
  }
  return 0;
}

int32_t InflateStream::InflateToEnd() {
  // From the furthest point when the inflater is behind it: the ground up to
  // there was inflated before and yields nothing new.
  const uint64_t from = std::max(inflated_, points_.back().output);
  if (const int32_t result = Reach(from); result != 0) return result;
  // Nobody waits for these bytes: they are inflated in the largest steps
  // the cache allows, which costs the inflaters less per byte.
  while (!inflaterEnded_) {
    int32_t failure = 0;
    if (InflateNext(&failure, kCacheBytes) == Progress::Failed) {
      return failure;
    }
  }
  return 0;
}

uint8_t* InflateStream::Cache() {
  if (!cache_) cache_.reset(new uint8_t[kCacheBytes]);
  return cache_.get();
}

uint32_t InflateStream::CopyFromCache(uint64_t position, uint8_t* out,
                                      uint32_t size) const {
  const auto slot = static_cast<uint32_t>(position % kCacheBytes);
  const auto count = static_cast<uint32_t>(
      std::min<uint64_t>({size, inflated_ - position, kCacheBytes - slot}));
  std::memcpy(out, cache_.get() + slot, count);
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
    std::memcpy(Cache() + slot, from, chunk);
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
    const uint32_t wanted = size - *bytesRead;
    if (position_ < headSize_) {
      const auto count = static_cast<uint32_t>(
          std::min<uint64_t>(wanted, headSize_ - position_));
      std::memcpy(out + *bytesRead, head_.get() + position_, count);
      position_ += count;
      *bytesRead += count;
      continue;
    }
    if (const int32_t result = Reach(position_); result != 0) return result;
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
    if (wanted >= kDirectReadMin && !AtHeadEnd()) {
      uint32_t produced = 0;
      progress = Inflate(out + *bytesRead, wanted, &produced, &failure);
      KeepInCache(out + *bytesRead, produced);
      position_ += produced;
      *bytesRead += produced;
    } else {
      progress = InflateNext(&failure);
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

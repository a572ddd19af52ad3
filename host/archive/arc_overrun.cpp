// arc_overrun.cpp: chains of record lengths, followed by pread.
#include "archive/arc_overrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "archive/arc_line.h"
#include "archive/header_fields.h"

namespace kxarchive {

namespace {

// A window holds a whole line of the longest kind, and as much again.
constexpr size_t kWindowBytes = 2 * kMaxHeaderLine;
// The first read of a window; each one that goes on from it is twice as
// large.
constexpr size_t kFirstReadBytes = 4096;

bool IsLineEnd(uint8_t byte) { return byte == '\r' || byte == '\n'; }

std::string_view Text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<bool> ArcRecordFollows(std::span<const uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size() && IsLineEnd(bytes[at])) ++at;
  const auto* end = static_cast<const uint8_t*>(
      std::memchr(bytes.data() + at, '\n', bytes.size() - at));
  if (end == nullptr ||
      static_cast<size_t>(end - bytes.data()) - at >= kMaxHeaderLine) {
    return std::nullopt;
  }
  return LooksLikeArcRecordLine(Text(
      bytes.subspan(at, static_cast<size_t>(end - bytes.data()) + 1 - at)));
}

ArcRereader::ArcRereader(int fd) : fd_(fd) {
  struct stat status {};
  readable_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (readable_) fileEnd_ = static_cast<uint64_t>(status.st_size);
}

std::span<const uint8_t> ArcRereader::Window::At(int fd, uint64_t fileEnd,
                                                 uint64_t at, size_t want,
                                                 uint64_t* work) {
  if (at >= fileEnd) return {};
  const uint64_t need = std::min<uint64_t>(want, fileEnd - at);
  if (at < base_ || at + need > base_ + size_) {
    // Reads grow while they go on from the last one (a scan), not where a
    // chain jumps to (a line and the line ends after a block).
    if (next_ == 0) next_ = kFirstReadBytes;
    const bool onward = size_ > 0 && at >= base_ && at <= base_ + size_;
    bytes_.resize(std::min(kWindowBytes, std::max<size_t>(need, next_)));
    if (onward) next_ = std::min(kWindowBytes, 2 * next_);
    base_ = at;
    size_ = 0;
    while (size_ < bytes_.size() && base_ + size_ < fileEnd) {
      const ssize_t got =
          ::pread(fd, bytes_.data() + size_, bytes_.size() - size_,
                  static_cast<off_t>(base_ + size_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size_ += static_cast<size_t>(got);
    }
    *work += size_;
    if (size_ < need) {
      size_ = 0;
      return {};
    }
  }
  return {bytes_.data() + (at - base_), static_cast<size_t>(base_ + size_ - at)};
}

void ArcRereader::Window::Expect(size_t bytes) {
  next_ = std::clamp<size_t>(bytes, 1, kWindowBytes);
}

// The whole line at at, its line end included (none at the end of the
// file); nothing when it is longer than a header line may be, or unread.
std::optional<std::span<const uint8_t>> ArcRereader::LineAt(Window& window,
                                                            uint64_t at) {
  std::span<const uint8_t> bytes = window.At(fd_, fileEnd_, at, 1, &work_);
  for (const size_t want : {size_t{1}, kMaxHeaderLine}) {
    if (want > 1) bytes = window.At(fd_, fileEnd_, at, want, &work_);
    if (bytes.empty()) return std::nullopt;
    const size_t look = std::min(bytes.size(), kMaxHeaderLine);
    const auto* end =
        static_cast<const uint8_t*>(std::memchr(bytes.data(), '\n', look));
    work_ += end != nullptr ? static_cast<size_t>(end - bytes.data()) : look;
    if (end != nullptr) {
      return bytes.first(static_cast<size_t>(end - bytes.data()) + 1);
    }
    if (at + bytes.size() == fileEnd_) {
      if (bytes.size() <= kMaxHeaderLine) return bytes;
      return std::nullopt;
    }
    if (bytes.size() >= kMaxHeaderLine) return std::nullopt;
  }
  return std::nullopt;
}

// The first byte at or after at that is no line end; UINT64_MAX when the
// file cannot be read there.
uint64_t ArcRereader::SkipLineEnds(Window& window, uint64_t at) {
  while (at < fileEnd_) {
    const std::span<const uint8_t> bytes =
        window.At(fd_, fileEnd_, at, 1, &work_);
    if (bytes.empty()) return UINT64_MAX;
    size_t ends = 0;
    while (ends < bytes.size() && IsLineEnd(bytes[ends])) ++ends;
    work_ += ends;
    at += ends;
    if (ends < bytes.size()) break;
  }
  return at;
}

// Whether only line ends (a few) lie between the two offsets, either way.
bool ArcRereader::LineEndsBetween(uint64_t a, uint64_t b) {
  constexpr uint64_t kMaxLineEnds = 64;
  const uint64_t from = std::min(a, b);
  const uint64_t to = std::max(a, b);
  if (to - from > kMaxLineEnds) return false;
  if (from == to) return true;
  const std::span<const uint8_t> bytes =
      chain_.At(fd_, fileEnd_, from, static_cast<size_t>(to - from), &work_);
  if (bytes.size() < to - from) return false;
  return std::all_of(bytes.begin(), bytes.begin() + (to - from), IsLineEnd);
}

bool ArcRereader::SoundEndAt(uint64_t at) {
  if (!readable_) return false;
  const uint64_t next = SkipLineEnds(chain_, at);
  if (next == fileEnd_) return true;
  if (next == UINT64_MAX) return false;
  const auto line = LineAt(chain_, next);
  return line && LooksLikeArcRecordLine(Text(*line));
}

// Whether the record line at start leads, length after length, over
// blockEnd to a record line or to the end of the file; *crossingEnd: the
// block end of the last record on the way that begins before blockEnd.
bool ArcRereader::Chains(uint64_t start, uint64_t blockEnd,
                         uint64_t* crossingEnd) {
  std::vector<uint64_t> visited;
  bool sound = false;
  for (uint64_t at = start; work_ <= budget_ && !dead_.contains(at);) {
    visited.push_back(at);
    const auto line = LineAt(chain_, at);
    uint64_t length = 0;
    if (!line || !IsArcRecordLine(Text(*line), &length)) break;
    if (at >= blockEnd) {
      sound = true;
      break;
    }
    const uint64_t body = at + line->size();
    if (length > fileEnd_ - body) break;  // runs past the end of the file
    *crossingEnd = body + length;
    const uint64_t next = SkipLineEnds(chain_, body + length);
    if (next == fileEnd_) {
      sound = true;
      break;
    }
    if (next == UINT64_MAX) break;
    at = next;
  }
  if (!sound) dead_.insert(visited.begin(), visited.end());
  return sound;
}

std::optional<uint64_t> ArcRereader::FirstChainIn(uint64_t blockStart,
                                                  uint64_t blockEnd) {
  uint64_t crossingEnd = 0;
  return FirstChain(blockStart, blockEnd, false, &crossingEnd);
}

std::optional<uint64_t> ArcRereader::FirstChainInside(uint64_t blockStart,
                                                      uint64_t blockEnd,
                                                      uint64_t* crossingEnd) {
  return FirstChain(blockStart, blockEnd, true, crossingEnd);
}

std::optional<uint64_t> ArcRereader::FirstChain(uint64_t blockStart,
                                                uint64_t blockEnd,
                                                bool linesInside,
                                                uint64_t* crossingEnd) {
  if (!readable_ || blockEnd > fileEnd_ || blockStart >= blockEnd) {
    return std::nullopt;
  }
  // Each byte of the block is scanned once and each record line of a
  // chain read once (the dead ones are remembered); the bound keeps an
  // input made to defeat that linear as well.
  budget_ = work_ + 4 * (blockEnd - blockStart) + 8 * kWindowBytes;
  // The block and the line after it, if small.
  scan_.Expect(static_cast<size_t>(
      std::min<uint64_t>(blockEnd - blockStart + 1024, kWindowBytes)));
  bool lineStart = true;  // the block begins after its record's line
  for (uint64_t at = blockStart; at < blockEnd && work_ <= budget_;) {
    const std::span<const uint8_t> held =
        scan_.At(fd_, fileEnd_, at, 1, &work_);
    if (held.empty()) return std::nullopt;
    const auto* end = static_cast<const uint8_t*>(
        std::memchr(held.data(), '\n', held.size()));
    // The line's bytes held here, its line end included when it is held.
    size_t taken = end != nullptr
                       ? static_cast<size_t>(end - held.data()) + 1
                       : held.size();
    bool ended = end != nullptr;
    if (lineStart) {
      // The line whole (the window may hold only its start; reading it
      // whole may move the window). A record's line begins it, or follows
      // stray bytes on it: what is left of a record cut short.
      const auto whole =
          ended ? std::optional(held.first(taken)) : LineAt(scan_, at);
      if (whole) {
        const std::string_view text = Text(*whole);
        uint64_t length = 0;
        size_t inside = 0;
        if (!IsArcRecordLine(text, &length)) inside = ArcStartInside(text);
        if (inside != std::string_view::npos && at + inside < blockEnd &&
            (!linesInside || at + whole->size() <= blockEnd) &&
            Chains(at + inside, blockEnd, crossingEnd) &&
            (!linesInside || LineEndsBetween(*crossingEnd, blockEnd))) {
          return at + inside;
        }
        taken = whole->size();
        ended = whole->back() == '\n';
      }
    }
    lineStart = ended;
    work_ += taken;
    at += taken;
  }
  return std::nullopt;
}

}  // namespace kxarchive

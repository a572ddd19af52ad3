// archive_input.cpp: buffered reads, member by member inflation, resync.
#include "archive/archive_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kxarchive {

namespace {

constexpr size_t kInputBytes = size_t{256} << 10;
constexpr size_t kOutputBytes = size_t{256} << 10;
constexpr uint8_t kGzipMagic0 = 0x1F;
constexpr uint8_t kGzipMagic1 = 0x8B;
constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper only

}  // namespace

ArchiveInput::ArchiveInput(int fd) : fd_(fd), in_(kInputBytes) {
  FillInput();
  compressed_ = inEnd_ >= 2 && in_[0] == kGzipMagic0 && in_[1] == kGzipMagic1;
  if (compressed_) {
    out_.resize(kOutputBytes);
    zsReady_ = inflateInit2(&zs_, kGzipWindowBits) == Z_OK;
    if (!zsReady_) readError_ = "cannot set up the gzip inflater";
  }
}

ArchiveInput::~ArchiveInput() {
  if (zsReady_) inflateEnd(&zs_);
}

uint64_t ArchiveInput::InputOffset() const { return inFileOffset_ + inBegin_; }

uint64_t ArchiveInput::UnitStart() const {
  if (!compressed_) return position_;
  return outBegin_ < outEnd_ || memberCut_ ? memberStart_ : InputOffset();
}

void ArchiveInput::Damage(std::string what, uint64_t unit) {
  constexpr size_t kKept = 64;
  if (recent_.size() == kKept) recent_.pop_front();
  recent_.push_back({std::move(what), unit});
  ++damages_;
}

const std::string& ArchiveInput::DamageText(uint64_t number) const {
  static const std::string kNone;
  if (recent_.empty()) return kNone;
  const uint64_t oldest = damages_ - recent_.size() + 1;
  return recent_[number < oldest ? 0 : std::min(number, damages_) - oldest]
      .text;
}

uint64_t ArchiveInput::DamageUnit(uint64_t number) const {
  if (recent_.empty()) return 0;
  const uint64_t oldest = damages_ - recent_.size() + 1;
  return recent_[number < oldest ? 0 : std::min(number, damages_) - oldest]
      .unit;
}

// Moves the unread input to the front and reads more after it; false when
// nothing more came.
bool ArchiveInput::FillInput() {
  if (inputEnded_) return false;
  if (inBegin_ > 0) {
    std::memmove(in_.data(), in_.data() + inBegin_, inEnd_ - inBegin_);
    inFileOffset_ += inBegin_;
    inEnd_ -= inBegin_;
    inBegin_ = 0;
  }
  while (inEnd_ < in_.size()) {
    const ssize_t got = ::read(fd_, in_.data() + inEnd_, in_.size() - inEnd_);
    if (got < 0) {
      if (errno == EINTR) continue;
      readError_ = std::strerror(errno);
      inputEnded_ = true;
      return false;
    }
    if (got == 0) {
      inputEnded_ = true;
      break;
    }
    inEnd_ += static_cast<size_t>(got);
    return true;
  }
  return inEnd_ > inBegin_;
}

std::span<const uint8_t> ArchiveInput::Peek() {
  if (outBegin_ == outEnd_) {
    if (compressed_) {
      FillInflated();
    } else {
      FillPlain();
    }
  }
  if (!compressed_) {
    return {in_.data() + inBegin_, inEnd_ - inBegin_};
  }
  return {out_.data() + outBegin_, outEnd_ - outBegin_};
}

void ArchiveInput::Consume(size_t count) {
  position_ += count;
  if (!compressed_) {
    inBegin_ += count;
    return;
  }
  outBegin_ += count;
}

bool ArchiveInput::FillPlain() {
  if (inBegin_ < inEnd_) return true;
  return FillInput();
}

// Begins the member at the next input byte, after skipping padding zeros
// some writers leave between members; anything else is damage, and the
// next member is looked for.
bool ArchiveInput::StartMember() {
  for (;;) {
    if (inEnd_ - inBegin_ < 2 && !FillInput() && inBegin_ == inEnd_) {
      return false;
    }
    while (inBegin_ < inEnd_ && in_[inBegin_] == 0) ++inBegin_;
    if (inEnd_ - inBegin_ < 2) {
      if (!FillInput() && inEnd_ - inBegin_ < 2) {
        if (inBegin_ < inEnd_) {
          Damage("stray bytes after the last gzip member", InputOffset());
          inBegin_ = inEnd_;
        }
        return false;
      }
      continue;
    }
    if (in_[inBegin_] == kGzipMagic0 && in_[inBegin_ + 1] == kGzipMagic1) {
      break;
    }
    Damage("bytes that are no gzip member at " + std::to_string(InputOffset()),
           InputOffset());
    SkipToNextMember();
  }
  memberStart_ = InputOffset();
  memberFirstByte_ = position_;
  inflateReset(&zs_);
  inMember_ = true;
  return true;
}

// Drops input up to the next gzip header (magic and the deflate method).
void ArchiveInput::SkipToNextMember() {
  ++inBegin_;
  for (;;) {
    while (inBegin_ + 3 <= inEnd_) {
      const uint8_t* at = static_cast<const uint8_t*>(
          std::memchr(in_.data() + inBegin_, kGzipMagic0, inEnd_ - inBegin_));
      if (at == nullptr) {
        inBegin_ = inEnd_;
        break;
      }
      inBegin_ = static_cast<size_t>(at - in_.data());
      if (inBegin_ + 3 > inEnd_) break;
      if (at[1] == kGzipMagic1 && at[2] == Z_DEFLATED) return;
      ++inBegin_;
    }
    if (!FillInput()) {
      inBegin_ = inEnd_;
      return;
    }
  }
}

bool ArchiveInput::FillInflated() {
  outBegin_ = outEnd_ = 0;
  if (!zsReady_) return false;
  while (outEnd_ == 0) {
    if (!inMember_ && !StartMember()) return false;
    if (inBegin_ == inEnd_ && !FillInput()) {
      Damage("the gzip member at " + std::to_string(memberStart_) +
                 " is cut off by the end of the file",
             memberStart_);
      inMember_ = false;
      memberCut_ = true;
      return false;
    }
    zs_.next_in = in_.data() + inBegin_;
    zs_.avail_in = static_cast<uInt>(inEnd_ - inBegin_);
    zs_.next_out = out_.data();
    zs_.avail_out = static_cast<uInt>(out_.size());
    const int status = inflate(&zs_, Z_NO_FLUSH);
    inBegin_ = inEnd_ - zs_.avail_in;
    outEnd_ = out_.size() - zs_.avail_out;
    if (status == Z_STREAM_END) {
      inMember_ = false;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      Damage("the gzip member at " + std::to_string(memberStart_) +
                 " is corrupt" +
                 (zs_.msg != nullptr ? std::string(" (") + zs_.msg + ")"
                                     : std::string()),
             memberStart_);
      inMember_ = false;
      outEnd_ = 0;  // what it gave before the fault may be wrong too
      if (memberStart_ >= inFileOffset_) {
        inBegin_ = static_cast<size_t>(memberStart_ - inFileOffset_);
      }
      SkipToNextMember();
    }
  }
  return true;
}

}  // namespace kxarchive

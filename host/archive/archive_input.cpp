// archive_input.cpp: buffered reads, member by member inflation, resync.
#include "archive/archive_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "archive/arc_line.h"

namespace kxarchive {

namespace {

// Reads of 64 KiB, not 256: the scan of gzip members is a fifth faster
// (the file's bytes stay in the core's cache from the read to the
// inflater).
constexpr size_t kInputBytes = size_t{64} << 10;
constexpr size_t kOutputBytes = size_t{256} << 10;
constexpr uint8_t kGzipMagic0 = 0x1F;
constexpr uint8_t kGzipMagic1 = 0x8B;
constexpr int kGzipWindowBits = 15 + 16;  // gzip wrapper only
// A gzip header found by a scan is taken when the first bytes after it
// inflate without fault and give something (or end the member).
constexpr size_t kTrialBytes = 4096;
constexpr size_t kQuickTrialBytes = 64;

// What writers put in a header: no reserved flags, a known XFL.
bool PlausibleHeader(const uint8_t* at, size_t available) {
  if (available < 10) return true;  // let the inflater judge
  return (at[3] & 0xE0) == 0 && (at[8] == 0 || at[8] == 2 || at[8] == 4);
}

bool IsCheckError(const char* message) {
  return message != nullptr &&
         (std::strcmp(message, "incorrect data check") == 0 ||
          std::strcmp(message, "incorrect length check") == 0);
}

}  // namespace

ArchiveInput::ArchiveInput(int fd, size_t bufferBytes, bool fast)
    : fd_(fd), in_(bufferBytes != 0 ? bufferBytes : kInputBytes) {
  // Reading may begin where the descriptor stands (a record an index
  // names, at its offset): offsets are the file's all the same.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  inFileOffset_ = at > 0 ? static_cast<uint64_t>(at) : 0;
  FillInput();
  compressed_ = (inEnd_ >= 2 && in_[0] == kGzipMagic0 &&
                 in_[1] == kGzipMagic1) ||
                GzipAfterDamage();
  if (!compressed_) position_ = inFileOffset_;
  if (compressed_) {
    out_.resize(bufferBytes != 0 ? bufferBytes : kOutputBytes);
    zsReady_ = inflateInit2(&zs_, kGzipWindowBits) == Z_OK;
    if (!zsReady_) readError_ = "cannot set up the gzip inflater";
    struct stat status {};
    if (fast && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
        ::lseek(fd_, 0, SEEK_CUR) >= 0) {
      fast_ = FastMember::Make();
    }
  }
}

// A gzip file whose first bytes are damaged (or that begins inside a
// member) was read as plain, every record in it lost: when the first bytes
// read hold no plain record text before a gzip header whose data inflate,
// the file is gzip, and what comes before that member is damage.
bool ArchiveInput::GzipAfterDamage() {
  const std::string_view plain(reinterpret_cast<const char*>(in_.data()),
                               inEnd_);
  if (plain.starts_with("WARC/") || plain.starts_with("filedesc://")) {
    return false;
  }
  // Not past plain record text: a plain archive may hold gzip bodies.
  size_t limit = inEnd_;
  for (const std::string_view text :
       {"\nWARC-", "\nContent-Length:", "filedesc://", "\nWARC/"}) {
    limit = std::min(limit, plain.find(text));
  }
  // An ARC file's version block damaged: its records' lines (stray bytes
  // before one, too) are plain record text as well (their bodies may hold
  // gzip data).
  for (size_t line = 0; line < limit;) {
    const size_t end = plain.find('\n', line);
    if (end == std::string_view::npos) break;
    uint64_t length = 0;
    const std::string_view text = plain.substr(line, end + 1 - line);
    if (IsArcRecordLine(text, &length) ||
        ArcStartInside(text) != std::string_view::npos) {
      limit = line;
      break;
    }
    line = end + 1;
  }
  // The first member's own header, one or two of its first three bytes
  // damaged: its data may be stored, their plain text in view (so the
  // limit above says nothing), and the file is gzip all the same.
  const auto intact = [&] {
    return (in_[0] == kGzipMagic0) + (in_[1] == kGzipMagic1) +
           (in_[2] == Z_DEFLATED);
  };
  if (inEnd_ >= 10 && intact() >= 1) {
    const size_t size = std::min(inEnd_, kTrialBytes);
    std::vector<uint8_t> mended(in_.begin(), in_.begin() + size);
    mended[0] = kGzipMagic0;
    mended[1] = kGzipMagic1;
    mended[2] = Z_DEFLATED;
    if (HeaderInflates(mended.data(), mended.size())) return true;
    // The damage ran on into the flags: writers of web archives set none.
    mended[3] = 0;
    if (HeaderInflates(mended.data(), mended.size())) return true;
  }
  for (size_t at = 0; at + 3 <= limit; ++at) {
    if (in_[at] != kGzipMagic0 || in_[at + 1] != kGzipMagic1 ||
        in_[at + 2] != Z_DEFLATED) {
      continue;
    }
    if (HeaderInflates(in_.data() + at, inEnd_ - at)) return true;
  }
  return false;
}

ArchiveInput::~ArchiveInput() {
  if (zsReady_) inflateEnd(&zs_);
  if (trialReady_) inflateEnd(&trial_);
}

uint64_t ArchiveInput::CheckFailureUnit(uint64_t number) const {
  if (recentChecks_.empty()) return 0;
  const uint64_t oldest = checkFailures_ - recentChecks_.size() + 1;
  return recentChecks_[number < oldest
                           ? 0
                           : std::min(number, checkFailures_) - oldest];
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
    highWater_ = std::max<uint64_t>(highWater_, inFileOffset_ + inEnd_);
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

std::span<const uint8_t> ArchiveInput::PeekAtLeast(size_t count) {
  if (!compressed_) {
    count = std::min(count, in_.size());
    while (inEnd_ - inBegin_ < count && FillInput()) {
    }
  }
  return Peek();
}

void ArchiveInput::Consume(size_t count) {
  position_ += count;
  if (!compressed_) {
    inBegin_ += count;
    return;
  }
  outBegin_ += count;
}

bool ArchiveInput::Rewind(uint64_t position) {
  if (compressed_ || position > position_) return false;
  if (position < inFileOffset_) {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return false;
    inFileOffset_ = position;
    inEnd_ = 0;
    inputEnded_ = false;
  }
  inBegin_ = static_cast<size_t>(position - inFileOffset_);
  position_ = position;
  return true;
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
  // ISA-L takes headers that zlib refuses (reserved flags set), and the
  // two need not agree on a header CRC: such a member, rare and likely
  // damaged, is left to zlib, so that a member reads alike either way.
  constexpr uint8_t kReservedOrHeaderCrc = 0xE2;
  memberFast_ = fast_ != nullptr && inEnd_ - inBegin_ >= 4 &&
                in_[inBegin_ + 2] == 8 &&
                (in_[inBegin_ + 3] & kReservedOrHeaderCrc) == 0;
  if (memberFast_) fast_->Reset();
  memberOut_ = 0;
  skipOut_ = 0;
  inMember_ = true;
  return true;
}

// Drops input up to the next gzip header (magic and the deflate method).
void ArchiveInput::SkipToNextMember() {
  ++inBegin_;
  ScanForMember();
}

// Drops input up to the next gzip header from the next input byte on.
void ArchiveInput::ScanForMember() {
  for (;;) {
    if (InputOffset() >= scanLimit_) return;
    while (inBegin_ + 3 <= inEnd_) {
      const uint8_t* at = static_cast<const uint8_t*>(
          std::memchr(in_.data() + inBegin_, kGzipMagic0, inEnd_ - inBegin_));
      if (at == nullptr) {
        inBegin_ = inEnd_;
        break;
      }
      inBegin_ = static_cast<size_t>(at - in_.data());
      if (inBegin_ + 3 > inEnd_) break;
      if (at[1] == kGzipMagic1 && at[2] == Z_DEFLATED) {
        // A candidate near the end of the buffer is tried on more bytes.
        if (inEnd_ - inBegin_ < kTrialBytes && !inputEnded_) break;
        if (HeaderInflates()) return;
      }
      ++inBegin_;
    }
    if (!FillInput()) {
      inBegin_ = inEnd_;
      return;
    }
  }
}

// After a member whose check value is wrong: whether another member
// begins inside it (it was cut short there, and its inflater read on into
// the next), which is then the next input byte.
bool ArchiveInput::HeaderInside() {
  const uint64_t end = InputOffset();
  if (RescanFrom(memberStart_ + 1, end)) return true;
  SeekInput(end);
  return false;
}

// Whether the member whose header is at the next input byte inflates: a
// few bytes first (most false headers fail there), then some more.
bool ArchiveInput::HeaderInflates() {
  return HeaderInflates(in_.data() + inBegin_, inEnd_ - inBegin_);
}

bool ArchiveInput::HeaderInflates(const uint8_t* at, size_t available) {
  if (!PlausibleHeader(at, available)) return false;
  if (!trialReady_) {
    if (inflateInit2(&trial_, kGzipWindowBits) != Z_OK) return true;
    trialReady_ = true;
    trialOut_.resize(kOutputBytes);
  }
  inflateReset(&trial_);
  uint64_t produced = 0;
  size_t fed = 0;
  for (const size_t window : {kQuickTrialBytes, kTrialBytes}) {
    const size_t upTo = std::min(window, available);
    trial_.next_in = const_cast<Bytef*>(at + fed);
    trial_.avail_in = static_cast<uInt>(upTo - fed);
    while (trial_.avail_in > 0) {
      trial_.next_out = trialOut_.data();
      trial_.avail_out = static_cast<uInt>(trialOut_.size());
      const int status = inflate(&trial_, Z_NO_FLUSH);
      produced += trialOut_.size() - trial_.avail_out;
      if (status == Z_STREAM_END) return true;
      if (status != Z_OK) return status == Z_BUF_ERROR && produced > 0;
    }
    fed = upTo;
    if (upTo == available) break;
  }
  return produced > 0;
}

// Looks for the next member from fileOffset on, going back in the file
// when the buffer no longer holds it (and the file can seek, and the
// bound on bytes read again allows); else from where the input is.
bool ArchiveInput::RescanFrom(uint64_t fileOffset, uint64_t limit) {
  SeekInput(fileOffset);
  scanLimit_ = limit;
  ScanForMember();
  scanLimit_ = UINT64_MAX;
  return inBegin_ < inEnd_ && InputOffset() < limit;
}

// Puts the next input byte at fileOffset, reading it again if need be;
// false (the input left where it is) when that cannot be done.
bool ArchiveInput::SeekInput(uint64_t fileOffset) {
  if (fileOffset >= inFileOffset_ && fileOffset <= inFileOffset_ + inEnd_) {
    inBegin_ = static_cast<size_t>(fileOffset - inFileOffset_);
    return true;
  }
  const uint64_t again =
      fileOffset < highWater_ ? highWater_ - fileOffset : uint64_t{0};
  if ((fileOffset < inFileOffset_ && reread_ + again > highWater_) ||
      ::lseek(fd_, static_cast<off_t>(fileOffset), SEEK_SET) < 0) {
    return false;
  }
  if (fileOffset < inFileOffset_) reread_ += again;
  inFileOffset_ = fileOffset;
  inBegin_ = inEnd_ = 0;
  inputEnded_ = false;
  FillInput();
  return true;
}

bool ArchiveInput::FillInflated() {
  outBegin_ = outEnd_ = 0;
  if (!zsReady_) return false;
  while (outEnd_ == outBegin_) {
    outBegin_ = outEnd_ = 0;
    if (!inMember_ && !StartMember()) return false;
    if (memberFast_) {
      // At the end of the file ISA-L may still hold the member's last
      // bits: it is asked once more before the member counts as cut off.
      if (inBegin_ == inEnd_) FillInput();
      const uint8_t* in = in_.data() + inBegin_;
      size_t inCount = inEnd_ - inBegin_;
      size_t made = 0;
      FastMember::Step step =
          fast_->Inflate(&in, &inCount, out_.data(), out_.size(), &made);
      if (step != FastMember::Step::Fault) {
        inBegin_ = inEnd_ - inCount;
        // The data are out but the trailer is not read: zlib reads the
        // trailer in the same call that gives the last data, so a bad or
        // cut one is known before the record goes on. The trailer is read
        // now too, or, where the file ends first, zlib reads the member.
        if (step == FastMember::Step::More && fast_->InTrailer()) {
          if (inBegin_ == inEnd_) FillInput();
          if (inBegin_ < inEnd_) {
            in = in_.data() + inBegin_;
            inCount = inEnd_ - inBegin_;
            size_t more = 0;
            const FastMember::Step last = fast_->Inflate(
                &in, &inCount, out_.data() + made, out_.size() - made, &more);
            inBegin_ = inEnd_ - inCount;
            made += more;
            step = last;
          }
        }
        const bool trailerCut = step == FastMember::Step::More &&
                                fast_->InTrailer() && inBegin_ == inEnd_ &&
                                inputEnded_;
        if (trailerCut) step = FastMember::Step::Fault;
      }
      if (step != FastMember::Step::Fault) {
        outEnd_ = made;
        memberOut_ += made;
        if (step == FastMember::Step::End) inMember_ = false;
        const bool stalled = made == 0 && step == FastMember::Step::More &&
                             inBegin_ == inEnd_ && inputEnded_;
        if (!stalled) continue;
        // Cut off by the end of the file: ISA-L may hold back a few of
        // the bytes zlib gives; zlib reads it as below.
      }
      // zlib reads the member again from its start and says what is
      // wrong; what ISA-L gave out of it is not given twice. Reading it
      // again is not the rescan the bound on bytes read again is for.
      memberFast_ = false;
      outEnd_ = 0;
      const uint64_t reread = reread_;
      const bool back = SeekInput(memberStart_);
      reread_ = reread;
      if (back) {
        skipOut_ = memberOut_;
        continue;
      }
      Damage("the gzip member at " + std::to_string(memberStart_) +
                 " is corrupt",
             memberStart_);
      inMember_ = false;
      RescanFrom(memberStart_ + 1);
      continue;
    }
    if (inBegin_ == inEnd_ && !FillInput()) {
      Damage(
          "the gzip member at " + std::to_string(memberStart_) + " is cut off",
          memberStart_);
      inMember_ = false;
      // Its inflater may have read the members after the cut as its own.
      if (RescanFrom(memberStart_ + 1)) continue;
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
    if (skipOut_ > 0) {
      outBegin_ = static_cast<size_t>(std::min<uint64_t>(skipOut_, outEnd_));
      skipOut_ -= outBegin_;
    }
    if (status == Z_STREAM_END) {
      inMember_ = false;
    } else if (status == Z_DATA_ERROR && IsCheckError(zs_.msg) &&
               !HeaderInside()) {
      // The data are whole; only the check value is wrong.
      constexpr size_t kKept = 64;
      if (recentChecks_.size() == kKept) recentChecks_.pop_front();
      recentChecks_.push_back(memberStart_);
      ++checkFailures_;
      inMember_ = false;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      Damage("the gzip member at " + std::to_string(memberStart_) +
                 " is corrupt" +
                 (zs_.msg != nullptr ? std::string(" (") + zs_.msg + ")"
                                     : std::string()),
             memberStart_);
      inMember_ = false;
      outBegin_ = outEnd_ = 0;  // what it gave before the fault may be wrong too
      if (!(zs_.msg != nullptr && IsCheckError(zs_.msg))) {
        RescanFrom(memberStart_ + 1);
      }
    }
  }
  return true;
}

}  // namespace kxarchive

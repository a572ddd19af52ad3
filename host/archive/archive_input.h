// archive_input.h: the bytes of an archive file, plain or as gzip members.
//
// Web archives are usually written one gzip member per record, so that an
// index (CDX) can name a record by the offset and length of its member and
// a reader can start there. ArchiveInput inflates member after member
// (zlib, gzip wrapper, reset at each member) and says at every point where
// the member holding the next byte starts in the file: that is the offset
// an index gives. A plain file is its own member at every byte.
//
// A member that is cut off, or whose data is corrupt, raises Damage(); the
// input then looks for the next gzip member from just after the damaged
// one's start (a member cut short is followed by the next one, whose
// header its inflater may have taken for data), takes a header only when
// its data inflate, and goes on there. A member whose data are whole and
// whose check value alone is wrong keeps its data: that is a check failure,
// counted apart, not damage.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/fast_member.h"

namespace kxarchive {

class ArchiveInput {
 public:
  // Reads from descriptor fd (not closed here). Whether the file is gzip
  // is decided by its first two bytes, or, when they are damaged, by a
  // gzip member that inflates among the first bytes read. bufferBytes (0:
  // 64 KiB in, 256 KiB out) sizes the input and output buffers: a reader of
  // one small record (at an index's offset) reads and clears no more than
  // it needs.
  // fast: ISA-L inflates members until a fault (fast_member.h).
  explicit ArchiveInput(int fd, size_t bufferBytes = 0, bool fast = true);
  ~ArchiveInput();
  ArchiveInput(const ArchiveInput&) = delete;
  ArchiveInput& operator=(const ArchiveInput&) = delete;

  // The bytes available now, at least one unless the archive has ended.
  std::span<const uint8_t> Peek();
  void Consume(size_t count);
  // For a plain file: Peek, with at least count bytes in view when the
  // file holds them and the buffer can (more are read in first).
  std::span<const uint8_t> PeekAtLeast(size_t count);
  // Goes back to position (consumed before) of a plain file, to read on
  // from there; false when the input is gzip or cannot seek.
  bool Rewind(uint64_t position);

  bool compressed() const { return compressed_; }
  // Where the member holding the next byte starts in the file; at the end,
  // the end of the last whole member (a member cut off by the end of the
  // file has no end). Valid after Peek().
  uint64_t UnitStart() const;
  // Whether the next byte is the first a gzip member gives (always, for a
  // plain file). Valid after Peek().
  bool AtMemberStart() const {
    return !compressed_ || position_ == memberFirstByte_;
  }
  // The file offset of the member whose first byte is at position (of
  // decoded data), when it is the last member begun; else UINT64_MAX.
  uint64_t MemberStartingAt(uint64_t position) const {
    return compressed_ && position == memberFirstByte_ ? memberStart_
                                                       : UINT64_MAX;
  }
  // Where the input read so far ends in the file.
  uint64_t InputOffset() const;
  // Bytes of decoded data consumed so far.
  uint64_t position() const { return position_; }
  // Damage is counted: a reader compares the count with the one it saw.
  // Damage number n (from 1) is described in words ("the gzip member at
  // 1234 is cut off"), with the start of the member it struck; only the
  // last few are kept, and an older number answers the oldest kept.
  uint64_t damages() const { return damages_; }
  const std::string& DamageText(uint64_t number) const;
  uint64_t DamageUnit(uint64_t number) const;
  // A read error of the file itself, or empty.
  const std::string& readError() const { return readError_; }
  // Members whose check value (CRC-32 or length) is wrong: counted like
  // damage, with the member's start.
  uint64_t checkFailures() const { return checkFailures_; }
  uint64_t CheckFailureUnit(uint64_t number) const;

 private:
  bool FillInput();
  bool FillPlain();
  bool FillInflated();
  bool StartMember();
  void SkipToNextMember();
  void ScanForMember();
  bool RescanFrom(uint64_t fileOffset, uint64_t limit = UINT64_MAX);
  bool SeekInput(uint64_t fileOffset);
  bool HeaderInside();
  bool HeaderInflates();
  bool HeaderInflates(const uint8_t* at, size_t available);
  bool GzipAfterDamage();
  void Damage(std::string what, uint64_t unit);

  int fd_;
  bool compressed_ = false;
  bool inputEnded_ = false;
  std::vector<uint8_t> in_;
  size_t inBegin_ = 0;  // unread input bytes: [inBegin_, inEnd_)
  size_t inEnd_ = 0;
  uint64_t inFileOffset_ = 0;  // file offset of in_[0]
  std::vector<uint8_t> out_;
  size_t outBegin_ = 0;
  size_t outEnd_ = 0;
  uint64_t position_ = 0;
  z_stream zs_{};
  // ISA-L for each member until a fault, then zlib from the member's start
  // (fast_member.h); only where the file can be read again.
  std::unique_ptr<FastMember> fast_;
  bool memberFast_ = false;
  uint64_t memberOut_ = 0;  // bytes of the member given out
  uint64_t skipOut_ = 0;    // zlib's bytes that ISA-L gave out before
  bool zsReady_ = false;
  bool inMember_ = false;
  uint64_t memberStart_ = 0;
  uint64_t memberFirstByte_ = 0;  // position of the member's first byte
  bool memberCut_ = false;
  struct Damaged {
    std::string text;
    uint64_t unit;
  };
  uint64_t damages_ = 0;
  std::deque<Damaged> recent_;  // damage number damages_ is the last
  std::string readError_;
  uint64_t checkFailures_ = 0;
  std::deque<uint64_t> recentChecks_;
  // Rescans go back in the file; bytes read again are bounded by the
  // bytes read once, so that a run of damaged members stays linear.
  uint64_t highWater_ = 0;
  uint64_t reread_ = 0;
  uint64_t scanLimit_ = UINT64_MAX;
  z_stream trial_{};
  bool trialReady_ = false;
  std::vector<uint8_t> trialOut_;
};

}  // namespace kxarchive

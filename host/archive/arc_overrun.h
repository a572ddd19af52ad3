// arc_overrun.h: the records that a plain ARC block ran over.
//
// An ARC record is framed by its length alone. Cut short, or with its
// length made larger, it takes the records after it into its block, and a
// reader that goes by the length loses them. Looking for record lines in
// every block would cost every record, so the reader looks only at what
// follows a block; only when that is neither a record's line nor the end of
// the file does it look back inside the block, here, for the first ARC
// record line whose length leads, record after record, to a sound end: the
// end of the file, or a record line at or past the block's end. The records
// begin there. A payload that merely holds a line like a record's, whose
// length leads nowhere, stays whole.
//
// The file is read again with pread, by offset (a plain file's offsets are
// its bytes'), in windows of its own; a pipe cannot be read again, and
// nothing is found there. The work is bounded by the block's length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace kxarchive {

// Whether bytes, what follows a block, begin with a sound end: line ends,
// then an ARC record's line of a scheme crawlers write (another may be a
// cut line's remains: the block is looked into). Nothing when the bytes do
// not tell (no line end in them after the line ends).
std::optional<bool> ArcRecordFollows(std::span<const uint8_t> bytes);

class ArcRereader {
 public:
  // fd: the archive, a regular file; not closed here.
  explicit ArcRereader(int fd);

  // Whether line ends and then an ARC record's line (as ArcRecordFollows),
  // or the end of the file, follow at; false when the file cannot be read
  // there.
  bool SoundEndAt(uint64_t at);

  // The first ARC record line that begins in [blockStart, blockEnd) and
  // whose length leads to a sound end after blockEnd; nothing when none
  // does, or the file cannot be read again.
  std::optional<uint64_t> FirstChainIn(uint64_t blockStart, uint64_t blockEnd);

  // The same for a block whose end looked sound (a record's line or the
  // end of the file follows): the chain's first line lies whole inside the
  // block (one that runs on past its end is the next record's, its URL
  // taking in the block's last bytes), and the block of the chain's last
  // record that begins before blockEnd ends among line ends at blockEnd
  // (a line like a record's whose length leads far past the block, to
  // what only looks like a record's line, leads nowhere). *crossingEnd:
  // where that block ends (before blockEnd when the outer block holds
  // that record whole).
  std::optional<uint64_t> FirstChainInside(uint64_t blockStart,
                                           uint64_t blockEnd,
                                           uint64_t* crossingEnd);

  // Bytes read and looked through so far: at most about four times the
  // blocks looked into, and a few windows.
  uint64_t work() const { return work_; }

 private:
  // Bytes of the file read again, from some offset on.
  class Window {
   public:
    // At least min(want, the file's end - at) bytes from at on (more when
    // held); empty when they cannot be read.
    std::span<const uint8_t> At(int fd, uint64_t fileEnd, uint64_t at,
                                size_t want, uint64_t* work);
    // The size of the next read (doubled for each that goes on from it,
    // up to the largest): a small block is looked into without reading a
    // large window.
    void Expect(size_t bytes);

   private:
    std::vector<uint8_t> bytes_;
    uint64_t base_ = 0;
    size_t size_ = 0;
    size_t next_ = 0;
  };

  std::optional<std::span<const uint8_t>> LineAt(Window& window,
                                                 uint64_t at);
  uint64_t SkipLineEnds(Window& window, uint64_t at);
  bool LineEndsBetween(uint64_t a, uint64_t b);
  bool Chains(uint64_t start, uint64_t blockEnd, uint64_t* crossingEnd);
  std::optional<uint64_t> FirstChain(uint64_t blockStart, uint64_t blockEnd,
                                     bool linesInside, uint64_t* crossingEnd);

  int fd_;
  bool readable_ = false;
  uint64_t fileEnd_ = 0;
  uint64_t work_ = 0;
  uint64_t budget_ = 0;
  Window scan_;
  Window chain_;
  // Record lines whose chain was followed and led nowhere: a chain that
  // reaches one leads nowhere either.
  std::unordered_set<uint64_t> dead_;
};

}  // namespace kxarchive

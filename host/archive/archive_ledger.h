// archive_ledger.h: every byte of an archive file in exactly one unit.
//
// The reader reports units in file order: records, and stretches of bytes
// that hold no record it could read (damaged). The ledger keeps the end of
// the last unit and settles each new one against it, so that the units
// tile the file whatever damage made the reader jump:
//   - a unit that begins after the end so far leaves a gap, which is
//     reported first as a damaged stretch of its own;
//   - a unit that begins before it (a record inside a gzip member that an
//     earlier record began) claims only what is left, and names no member
//     of its own;
//   - a unit owns its offset and length (an index may serve it from there)
//     only when it begins and ends at member bounds and nothing else shares
//     them.
// Like libarchive's separate peek and consume, nothing here reads: the
// reader says where a unit starts and ends, the ledger counts the bytes.
#pragma once

#include <cstdint>
#include <optional>

namespace kxarchive {

struct LedgerUnit {
  uint64_t offset = 0;
  uint64_t length = 0;
  // The unit alone lies in [offset, offset + length): a whole record in
  // members of its own, or a damaged stretch.
  bool own = false;
};

class ArchiveLedger {
 public:
  // start: where the reading begins (a record an index names, at its
  // offset); 0 for a whole file.
  explicit ArchiveLedger(uint64_t start = 0) : end_(start) {}

  // The end of the last unit settled: every byte before it is claimed.
  uint64_t end() const { return end_; }

  // The unclaimed stretch before start, which a damaged stretch must
  // claim before a unit that begins at start; nothing when there is none.
  std::optional<LedgerUnit> GapBefore(uint64_t start) const;

  // Settles a unit whose bytes lie in [start, end): it claims from the end
  // so far (never back) up to end. startsMember and endsMember say whether
  // start and end are member bounds (always, in a plain file). A gap
  // before start must have been claimed first (GapBefore); if not, the
  // unit takes it, and names no member of its own.
  LedgerUnit Settle(uint64_t start, uint64_t end, bool startsMember,
                    bool endsMember);

  // A damaged stretch up to end: its own, however it lies.
  LedgerUnit SettleStretch(uint64_t end);

 private:
  uint64_t end_ = 0;
};

}  // namespace kxarchive

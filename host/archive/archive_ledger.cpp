// archive_ledger.cpp: claims from the end so far, never back.
#include "archive/archive_ledger.h"

#include <algorithm>

namespace kxarchive {

std::optional<LedgerUnit> ArchiveLedger::GapBefore(uint64_t start) const {
  if (start <= end_) return std::nullopt;
  return LedgerUnit{end_, start - end_, true};
}

LedgerUnit ArchiveLedger::Settle(uint64_t start, uint64_t end,
                                 bool startsMember, bool endsMember) {
  LedgerUnit unit;
  unit.offset = end_;
  // The end never moves back, so a unit wholly inside claimed bytes gets length 0.
  end_ = std::max(end_, end);
  unit.length = end_ - unit.offset;
  // With the end so far at 120, a unit [100, 150) gets offset 120 and length 30, but is not own.
  unit.own = start == unit.offset && startsMember && endsMember &&
             end == end_ && unit.length > 0;
  return unit;
}

LedgerUnit ArchiveLedger::SettleStretch(uint64_t end) {
  LedgerUnit unit{end_, 0, true};
  end_ = std::max(end_, end);
  unit.length = end_ - unit.offset;
  // Nothing left to claim gives length 0, and ArchiveReader::Report then drops the stretch.
  unit.own = unit.length > 0;
  return unit;
}

}  // namespace kxarchive

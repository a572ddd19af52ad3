// list_stop.h: what the filter keeps of a stop inside a record list.
//
// The SaveRecord of a stop between two records of a static text has no
// room for the tag's length, so a list resumed from it alone does not know
// where its records end or where the next tag begins. The filter state
// beside it keeps both for the last such stop: its position (stopPos, a
// copy of resumePos; 0 none, since no list begins at 0), the records' limit
// as the unbroken walk used it (stopListLimit: the body's end, or the end
// of the stream before it), and whether the tag has a next tag to go on to
// (a flag bit of Proc::extensions). They are the host's SaveRecord's only
// while its resumePos equals stopPos; every open clears them.
#pragma once

#include <cstdint>
#include <optional>

#include "kx_swf/filter_abi.h"

namespace kx {

// The flag bit of Proc::extensions: the stopped list's tag has a valid
// next-tag position, which is then stopListLimit.
inline constexpr uint8_t kStopHasNextTag = 0x08;

// Keeps the stop just taken at resumePos inside the list of a tag whose
// records end at recordLimit and whose next tag begins at next (none: the
// walk ends after it).
inline void KeepListStop(Proc& proc, uint32_t recordLimit,
                         std::optional<uint32_t> next) {
  proc.stopPos = proc.save.resumePos;
  proc.stopListLimit = recordLimit;
  proc.extensions =
      static_cast<uint8_t>(next ? proc.extensions | kStopHasNextTag
                                : proc.extensions & ~kStopHasNextTag);
}

// Whether what is kept belongs to the list the SaveRecord resumes.
inline bool KeptForThisStop(const Proc& proc) {
  return proc.stopPos != 0 && proc.stopPos == proc.save.resumePos;
}

// Where the kept list's tag is followed by the next tag: its body's end,
// which is then within the stream and so the records' limit too.
inline std::optional<uint32_t> KeptNextTag(const Proc& proc) {
  if ((proc.extensions & kStopHasNextTag) == 0) return std::nullopt;
  return proc.stopListLimit;
}

inline void ForgetListStop(Proc& proc) {
  proc.stopPos = 0;
  proc.stopListLimit = 0;
  proc.extensions = static_cast<uint8_t>(proc.extensions & ~kStopHasNextTag);
}

}  // namespace kx

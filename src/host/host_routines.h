// host_routines.h: calls of the host's output routines.
//
// Each routine has one wrapper here, so that "read the slot at the moment of
// the call and pass user1, user2 last" is written once per routine. A call
// is one load of the slot and one indirect call: no lookup by id.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

namespace kx {

// Slots of the routines the filter calls (the id-to-slot table maps their
// ids here; routine_slots_test checks that the two agree).
inline constexpr int kSlotChar = 0;
inline constexpr int kSlotBreak = 10;
inline constexpr int kSlotSectionInfo = 23;
inline constexpr int kSlotError = 25;
inline constexpr int kSlotTagBegin = 62;
inline constexpr int kSlotTagEnd = 63;
inline constexpr int kSlotLinkRegister = 64;
inline constexpr int kSlotCharSet = 105;
inline constexpr int kSlotTagPrepare = 111;
inline constexpr int kSlotLinkAction = 146;
inline constexpr int kSlotLinkDone = 147;

template <typename Routine>
inline Routine SlotAs(const Proc& proc, int slot) {
  return reinterpret_cast<Routine>(proc.soRtns[slot]);
}

inline void CallChar(const Proc& proc, uint16_t code) {
  SlotAs<SOCharRtn>(proc, kSlotChar)(code, proc.user1, proc.user2);
}

// Sends a break and tells whether the host asked to stop (low 16 bits 1).
inline bool CallBreak(const Proc& proc, uint16_t kind) {
  const int32_t answer =
      SlotAs<SOBreakRtn>(proc, kSlotBreak)(kind, 0, proc.user1, proc.user2);
  return static_cast<uint16_t>(answer) == 1;
}

inline void CallSectionInfo(const Proc& proc) {
  SlotAs<SOSectionInfoRtn>(proc, kSlotSectionInfo)(0, 0, 0, proc.user1,
                                                    proc.user2);
}

inline void CallError(const Proc& proc, uint32_t code) {
  SlotAs<SOErrorRtn>(proc, kSlotError)(code, proc.user1, proc.user2);
}

inline void CallTagBegin(const Proc& proc, uint32_t tagId,
                         LinkRecord* record) {
  SlotAs<SOTagBeginRtn>(proc, kSlotTagBegin)(VW_LINK_TAG_TYPE, tagId, record,
                                             proc.user1, proc.user2);
}

inline void CallTagEnd(const Proc& proc, uint32_t tagId) {
  SlotAs<SOTagEndRtn>(proc, kSlotTagEnd)(VW_LINK_TAG_TYPE, tagId, proc.user1,
                                         proc.user2);
}

inline void CallLinkRegister(const Proc& proc, const uint16_t* target,
                             uint32_t length, uint32_t* handle) {
  SlotAs<SOLinkRegisterRtn>(proc, kSlotLinkRegister)(
      target, VW_CHARSET, length, handle, proc.user1, proc.user2);
}

inline void CallCharSet(const Proc& proc) {
  SlotAs<SOCharSetRtn>(proc, kSlotCharSet)(VW_CHARSET, proc.user1,
                                           proc.user2);
}

inline void CallTagPrepare(const Proc& proc, void* recordTail) {
  SlotAs<SOTagPrepareRtn>(proc, kSlotTagPrepare)(recordTail, proc.user1,
                                                 proc.user2);
}

inline void CallLinkAction(const Proc& proc, uint32_t handle) {
  SlotAs<SOLinkActionRtn>(proc, kSlotLinkAction)(128, handle, 0, proc.user1,
                                                 proc.user2);
}

inline void CallLinkDone(const Proc& proc) {
  SlotAs<SOLinkDoneRtn>(proc, kSlotLinkDone)(proc.user1, proc.user2);
}

}  // namespace kx

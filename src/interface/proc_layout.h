// proc_layout.h: compile-time checks of every layout the host sees.
//
// The host exchanges the SaveRecord as 24 raw bytes, reads the instance
// block's size from VwGetInfo, and hands the filter tables of routines and
// descriptors by address. Any change to these layouts breaks hosts silently,
// so the compiler checks each size and offset here.
#pragma once

#include <cstddef>
#include <type_traits>

#include "kx_swf/filter_abi.h"

namespace kx {

inline constexpr size_t kSaveRecordBytes = 24;
inline constexpr size_t kFilterStateBytes = 88;
inline constexpr size_t kProcBytes = 1320;

static_assert(sizeof(SaveRecord) == kSaveRecordBytes);
static_assert(offsetof(SaveRecord, reserved) == 0);
static_assert(offsetof(SaveRecord, resumePos) == 4);
static_assert(offsetof(SaveRecord, textPending) == 8);
static_assert(offsetof(SaveRecord, glyphBits) == 10);
static_assert(offsetof(SaveRecord, advanceBits) == 11);
static_assert(offsetof(SaveRecord, textVersion) == 12);
static_assert(offsetof(SaveRecord, linkCounter) == 16);
static_assert(offsetof(SaveRecord, curFontId) == 20);
static_assert(offsetof(SaveRecord, lastY) == 22);

static_assert(offsetof(Proc, save) == 0);
static_assert(offsetof(Proc, fontTableHandle) == 24);
static_assert(offsetof(Proc, fontTable) == 32);
static_assert(offsetof(Proc, fontCount) == 40);
static_assert(offsetof(Proc, reader) == 48);
static_assert(offsetof(Proc, ownsReader) == 56);
static_assert(offsetof(Proc, rangeStream) == 64);
static_assert(offsetof(Proc, streamEnd) == 72);
static_assert(offsetof(Proc, stopFlag) == 76);
static_assert(offsetof(Proc, errorCode) == 80);
static_assert(offsetof(Proc, reservedState) == 84);

// The extensions' state budget. The filter state is 88 bytes that hosts
// size and clear but never read, so the extensions keep their state in the
// 14 bytes the fields above leave between them, and nowhere else:
//
//   44  u32  stopListLimit   record limit of a list stopped inside
//   58  u8   extensions      bits 0-2 the KX_SWF_EXT_* bits 0-2, bit 5
//                            KX_SWF_EXT_CODE_PAGES; 3, 4, 6, 7 flags (3:
//                            the stopped list's next tag, 4: word spaces
//                            kept at the stop, 6-7 their gap state)
//   59  u8   swfVersion      the header's version byte
//   60  u32  stopPos         resumePos of that stop (keys the fields of it)
//   78  u16  stopPenX        pen position where the last record ended
//   86  u16  stopTextHeight  TextHeight in force there
//
// Per-font data lives in blocks that already exist: the font table's block
// (after its entries, in proportion to its room) and each font's code block
// (after its codes), so that the extensions add no memory call; code pages
// keep the movie's choice in a word of the font table's block, before its
// entries, and each font's in what was padding of its entry.
static_assert(offsetof(Proc, stopListLimit) == 44);
static_assert(offsetof(Proc, extensions) == 58);
static_assert(offsetof(Proc, swfVersion) == 59);
static_assert(offsetof(Proc, stopPos) == 60);
static_assert(offsetof(Proc, stopPenX) == 78);
static_assert(offsetof(Proc, stopTextHeight) == 86);
static_assert(sizeof(Proc::stopListLimit) + sizeof(Proc::extensions) +
                  sizeof(Proc::swfVersion) + sizeof(Proc::stopPos) +
                  sizeof(Proc::stopPenX) + sizeof(Proc::stopTextHeight) ==
              14);
static_assert(offsetof(Proc, stopTextHeight) + sizeof(uint16_t) ==
              kFilterStateBytes);
static_assert(offsetof(Proc, soRtns) == kFilterStateBytes);
static_assert(sizeof(Proc::soRtns) == VW_ROUTINE_SLOTS * sizeof(void*));
static_assert(offsetof(Proc, user1) == kFilterStateBytes + 150 * 8);
static_assert(offsetof(Proc, user2) == offsetof(Proc, user1) + 8);
static_assert(offsetof(Proc, reservedZero) == offsetof(Proc, user2) + 8);
static_assert(offsetof(Proc, selfHandle) == offsetof(Proc, reservedZero) + 8);
static_assert(sizeof(Proc) == kProcBytes);

static_assert(sizeof(HostFile) == 9 * sizeof(void*));
static_assert(offsetof(HostFile, close) == 0);
static_assert(offsetof(HostFile, read) == 8);
static_assert(offsetof(HostFile, seek) == 24);
static_assert(offsetof(HostFile, tell) == 32);
static_assert(offsetof(HostFile, query) == 40);
static_assert(offsetof(HostFile, openDerived) == 48);
static_assert(offsetof(HostFile, seek64) == 56);
static_assert(offsetof(HostFile, tell64) == 64);

static_assert(sizeof(HostRangeDescriptor) == 24);
static_assert(offsetof(HostRangeDescriptor, start) == 8);
static_assert(offsetof(HostRangeDescriptor, end) == 16);
static_assert(sizeof(HostFilterDescriptor) == 40);
static_assert(offsetof(HostFilterDescriptor, mode) == 8);
static_assert(offsetof(HostFilterDescriptor, version) == 12);
static_assert(offsetof(HostFilterDescriptor, reserved) == 16);

static_assert(sizeof(VwStreamIdRecord) == 36);
static_assert(offsetof(VwStreamIdRecord, name) == 3);
static_assert(sizeof(LinkRecord) == 12);
static_assert(offsetof(StreamInfo, charSet) == 4);

template <typename T>
inline constexpr bool kHostVisible =
    std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;
static_assert(kHostVisible<SaveRecord> && kHostVisible<Proc> &&
              kHostVisible<HostFile> && kHostVisible<HostRangeDescriptor> &&
              kHostVisible<HostFilterDescriptor> &&
              kHostVisible<VwStreamIdRecord> && kHostVisible<LinkRecord>);

}  // namespace kx

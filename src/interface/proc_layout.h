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
static_assert(offsetof(Proc, reservedState) + sizeof(uint16_t) <=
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

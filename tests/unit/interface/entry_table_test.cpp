// Entry table by interface version, information values and the exported
// identification.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "interface/proc_layout.h"
#include "kx_swf/filter_abi.h"

namespace {

// A table the host filled with markers, so untouched slots show.
struct MarkedTable {
  // The tests index this array up to 35, so VW_RTNS_MIN_SLOTS must be at least 36.
  VwRtn slots[VW_RTNS_MIN_SLOTS];
  MarkedTable() {
    for (int i = 0; i < VW_RTNS_MIN_SLOTS; ++i) slots[i] = Marker(i);
  }
  // Each slot gets its own non-null value, slot 18 for instance 0x1012, so a slot left alone
  // differs from one set to null and from one filled with a routine. Markers are compared and must
  // not be called.
  static VwRtn Marker(int i) {
    return reinterpret_cast<VwRtn>(static_cast<uintptr_t>(0x1000 + i));
  }
  bool Untouched(int i) const { return slots[i] == Marker(i); }
};

// Casts routines of different signatures to the table's one pointer type. The result serves for
// comparison only; a call through it would need the real signature back.
template <typename Fn>
VwRtn R(Fn* fn) {
  return reinterpret_cast<VwRtn>(fn);
}

TEST(EntryTable, Version0HandsOutNothingButClearsSlots34And35) {
  MarkedTable table;
  VwGetRtns(table.slots, 0);
  for (int i = 0; i < 34; ++i) EXPECT_TRUE(table.Untouched(i)) << i;
  EXPECT_EQ(table.slots[34], nullptr);
  EXPECT_EQ(table.slots[35], nullptr);
}

TEST(EntryTable, Version1FillsTheCoreSlots) {
  MarkedTable table;
  VwGetRtns(table.slots, 1);
  // The position in this list is the slot number: VwStreamOpen is slot 0 and VwStreamClose slot
  // 14. Reordering the list changes what is expected of each slot.
  const VwRtn expected[] = {
      R(VwStreamOpen), R(VwStreamSection), R(VwStreamRead), R(VwStreamTell),
      R(VwStreamSeek), R(VwGetInfo),       R(VwGetData),    R(VwSetData),
      R(VwLocalUp),    R(VwLocalDown),     R(VwAllocProc),  R(VwFreeProc),
      R(VwSetUser),    R(VwSetSoRtn),      R(VwStreamClose)};
  for (int i = 0; i <= 14; ++i) EXPECT_EQ(table.slots[i], expected[i]) << i;
  EXPECT_EQ(table.slots[15], nullptr);
  EXPECT_EQ(table.slots[16], nullptr);
  EXPECT_EQ(table.slots[17], R(VwStreamReadRecord));
  // These slots belong to later interface versions, so a version 1 host must find its own values
  // still there.
  for (int i = 18; i <= 33; ++i) EXPECT_TRUE(table.Untouched(i)) << i;
  EXPECT_EQ(table.slots[34], nullptr);
  EXPECT_EQ(table.slots[35], nullptr);
}

// Each boundary: the version below leaves the group alone, the one above
// writes it.
struct Boundary {
  uint16_t below;
  uint16_t above;
  int first;
  int last;
  bool nulls;  // the group is set to null (else slot 18 to VwDoSpecial)
};

TEST(EntryTable, VersionBoundaries) {
  // The second row, for example, says that version 22 leaves slots 19 to 22 alone and version 23
  // sets them to null. Each version gets a fresh table, so what one call wrote cannot pass for the
  // work of the other.
  const Boundary boundaries[] = {
      {18, 19, 18, 18, false},
      {22, 23, 19, 22, true},
      {29, 30, 23, 33, true},
  };
  for (const Boundary& b : boundaries) {
    MarkedTable below;
    VwGetRtns(below.slots, b.below);
    MarkedTable above;
    VwGetRtns(above.slots, b.above);
    for (int i = b.first; i <= b.last; ++i) {
      EXPECT_TRUE(below.Untouched(i)) << "version " << b.below << " slot " << i;
      EXPECT_EQ(above.slots[i], b.nulls ? nullptr : R(VwDoSpecial))
          << "version " << b.above << " slot " << i;
    }
  }
  MarkedTable top;
  // The groups add up as the version rises, and the largest 16-bit version still gets them all.
  VwGetRtns(top.slots, 65535);
  EXPECT_EQ(top.slots[18], R(VwDoSpecial));
  for (int i = 19; i <= 35; ++i) EXPECT_EQ(top.slots[i], nullptr) << i;
}

TEST(FilterInfo, NumericValues) {
  struct Case {
    uint16_t id;
    size_t bytes;
    uint32_t value;
  };
  const Case cases[] = {{1, 2, 24},  {2, 2, 88}, {3, 2, 0},
                        {4, 2, 400}, {5, 2, 440}, {6, 2, 1},
                        {7, 2, 1704}, {10, 2, 0}, {11, 2, 0},
                        {12, 4, 0x12345678}, {13, 4, 0}};
  for (const Case& c : cases) {
    uint8_t buffer[16];
    // The fill makes a write beyond the announced width visible: after a two-byte value, bytes 2
    // to 15 must still be 0xAA.
    std::memset(buffer, 0xAA, sizeof buffer);
    ASSERT_EQ(VwGetInfo(buffer, c.id), 1) << c.id;
    // Zeroed first because two-byte values fill only the low half on a little-endian machine; 1704
    // arrives as A8 06 and the upper two bytes have to be 0 for the comparison.
    uint32_t value = 0;
    std::memcpy(&value, buffer, c.bytes);
    EXPECT_EQ(value, c.value) << c.id;
    for (size_t i = c.bytes; i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], 0xAA) << "id " << c.id << " wrote byte " << i;
    }
  }
  // The host can check its layouts against the filter's.
  uint16_t size = 0;
  VwGetInfo(&size, VW_INFO_SAVE_SIZE);
  EXPECT_EQ(size, sizeof(SaveRecord));
  VwGetInfo(&size, VW_INFO_STATE_SIZE);
  EXPECT_EQ(size, offsetof(Proc, soRtns));
}

TEST(FilterInfo, BuildDateAndTimeHaveTheirFormsAndLengths) {
  char buffer[16];
  std::memset(buffer, 0x55, sizeof buffer);
  ASSERT_EQ(VwGetInfo(buffer, VW_INFO_BUILD_DATE), 1);
  // A date such as "Jan  1 2025" has 11 characters, so its zero is byte 11 and the host needs room
  // for 12 bytes. Byte 12 shows that nothing more is written.
  EXPECT_EQ(buffer[11], 0);
  EXPECT_EQ(buffer[12], 0x55);
  EXPECT_TRUE(std::regex_match(
      buffer, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                         "[ 0-3][0-9] [0-9]{4}")))
      << buffer;
  std::memset(buffer, 0x55, sizeof buffer);
  ASSERT_EQ(VwGetInfo(buffer, VW_INFO_BUILD_TIME), 1);
  // Eight characters of hh:mm:ss and the zero take 9 bytes.
  EXPECT_EQ(buffer[8], 0);
  EXPECT_EQ(buffer[9], 0x55);
  EXPECT_TRUE(std::regex_match(buffer, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
      << buffer;
}

TEST(FilterInfo, UnknownIdsWriteNothing) {
  // 0 and 14 lie just outside the ids 1 to 13, so they catch a range check that is off by one.
  for (uint16_t id : {0, 14, 100, 65535}) {
    uint8_t buffer[16];
    std::memset(buffer, 0x77, sizeof buffer);
    EXPECT_EQ(VwGetInfo(buffer, id), 0) << id;
    for (uint8_t b : buffer) EXPECT_EQ(b, 0x77) << id;
  }
}

TEST(Identification, StreamIdNameIsTheThirtySixBytes) {
  // The initializer zeroes what it does not name: 3 bytes and 20 characters leave 13 zero bytes,
  // which are compared too.
  uint8_t expected[36] = {0xA8, 0x06, 0x78};
  std::memcpy(expected + 3, "Macromedia Flash 6.0", 20);
  static_assert(sizeof VwStreamIdName == 36);
  EXPECT_EQ(std::memcmp(&VwStreamIdName, expected, 36), 0);
  uint16_t fileType = 0;
  VwGetInfo(&fileType, VW_INFO_FILE_TYPE);
  // The first two bytes, A8 06, read as a little-endian word are 0x06A8, or 1704.
  EXPECT_EQ(std::memcmp(&fileType, &VwStreamIdName, 2), 0);
}

TEST(Identification, VersionIsAnEmptyStringBeforeItsMarker) {
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version[0], '\0');
  EXPECT_STREQ(version + 1, "ZUN_VER=8.5.8.210.2512230113");
}

TEST(EntryPoints, DoNothingOnesAnswerZero) {
  // Null for every argument shows that these entry points use none of them.
  EXPECT_EQ(VwStreamTell(nullptr, nullptr), 0);
  EXPECT_EQ(VwDoSpecial(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SODummy(), 0);
  VwStreamReadRecord(nullptr, nullptr);
  VwGetSectionDataFunc(nullptr, nullptr);
  VwSetSectionDataFunc(nullptr, nullptr);
}

}  // namespace

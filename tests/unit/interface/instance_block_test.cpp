// The instance block: allocation, routine slots, user words and the
// SaveRecord.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "interface/routine_slots.h"
#include "kx_swf/filter_abi.h"
#include "kxhost/memory_file.h"
#include "kxtest/memory_instrument.h"

namespace {

// Checks how a Proc lives and what it holds: the mapping from routine ids to slots, the state
// allocation leaves, and what each setter writes. ProcTest gives its tests a fresh block and a
// three-byte memory file; VwLocalUp then makes the reader and fills the slots, and VwLocalDown
// hands the file back. The lifecycle tests work without the fixture, counting native memory calls
// or passing null. The two empty routines serve only as distinct addresses to store and compare.
void MyRoutine() {}
void OtherRoutine() {}

SORtn Dummy() { return reinterpret_cast<SORtn>(SODummy); }

TEST(RoutineSlots, IdsReachDistinctSlotsAndTwoSlotsStayFree) {
  std::set<int> slots;
  int storingIds = 0;
  for (int id = 1; id <= kx::kMaxRoutineId; ++id) {
    const int slot = kx::SlotOfId(id);
    if (slot == kx::kNoSlot) continue;
    ++storingIds;
    EXPECT_GE(slot, 0);
    EXPECT_LT(slot, VW_ROUTINE_SLOTS);
    EXPECT_TRUE(slots.insert(slot).second) << "slot " << slot << " twice";
  }
  // Together with the distinctness check this pins the whole layout: 148 ids fill 148 different
  // slots, and 127 and 128 are reached by none.
  EXPECT_EQ(storingIds, 148);
  EXPECT_EQ(slots.count(127), 0u);
  EXPECT_EQ(slots.count(128), 0u);
  EXPECT_EQ(kx::SlotOfId(119), kx::kNoSlot);
  EXPECT_EQ(kx::SlotOfId(120), kx::kNoSlot);
}

// A slot cannot be computed from its id: 1, 147 and 150 land at id minus one, but 2 goes to 7 and
// 129 to 3.
TEST(RoutineSlots, SpotChecks) {
  const std::pair<int, int> cases[] = {{1, 0},    {2, 7},     {26, 31},
                                       {104, 48}, {129, 3},   {143, 141},
                                       {146, 4},  {150, 149}, {5, 10},
                                       {51, 64},  {147, 146}};
  for (auto [id, slot] : cases) EXPECT_EQ(kx::SlotOfId(id), slot) << id;
}

class ProcTest : public testing::Test {
 protected:
  void SetUp() override {
    proc_ = VwAllocProc();
    ASSERT_NE(proc_, nullptr);
    file_ = kxhost::MemoryFile::Open(family_, std::vector<uint8_t>{1, 2, 3});
  }
  void TearDown() override {
    // A reader still up is taken down first, while its file is open; the file is closed here
    // because VwLocalDown only hands it back.
    if (reader_ != nullptr) {
      HostFile* back = nullptr;
      VwLocalDown(reader_, &back);
    }
    VwFreeProc(proc_);
    file_->close(file_);
  }
  kxhost::StreamFamily family_;
  HostFile* file_ = nullptr;
  Proc* proc_ = nullptr;
  InputBuffer* reader_ = nullptr;
};

TEST_F(ProcTest, NewBlockIsAllZero) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(proc_);
  // The comparison stops at selfHandle, which allocation itself fills in and which must not be
  // zero.
  for (size_t i = 0; i < offsetof(Proc, selfHandle); ++i) {
    ASSERT_EQ(bytes[i], 0) << "byte " << i;
  }
  EXPECT_NE(proc_->selfHandle, 0u);
}

TEST_F(ProcTest, LocalUpPutsTheDummyInEveryReachableSlot) {
  // VwLocalUp overwrites each reachable slot, so routines have to be set after it.
  VwSetSoRtn(1, MyRoutine, proc_);  // before: lost
  VwLocalUp(file_, &reader_, proc_);
  ASSERT_NE(reader_, nullptr);
  for (int slot = 0; slot < VW_ROUTINE_SLOTS; ++slot) {
    // No id leads to these two, so they keep the null of the zeroed block.
    if (slot == 127 || slot == 128) {
      EXPECT_EQ(proc_->soRtns[slot], nullptr) << slot;
    } else {
      EXPECT_EQ(proc_->soRtns[slot], Dummy()) << slot;
    }
  }
  VwSetSoRtn(1, MyRoutine, proc_);  // after: stays
  EXPECT_EQ(proc_->soRtns[0], reinterpret_cast<SORtn>(MyRoutine));
  HostFile* back = nullptr;
  VwLocalDown(reader_, &back);
  // Cleared so that TearDown does not take the same reader down again.
  reader_ = nullptr;
  EXPECT_EQ(back, file_);
}

TEST_F(ProcTest, SetSoRtnStoresByIdAndRefusesOthers) {
  VwLocalUp(file_, &reader_, proc_);
  VwSetSoRtn(150, MyRoutine, proc_);
  EXPECT_EQ(proc_->soRtns[149], reinterpret_cast<SORtn>(MyRoutine));
  VwSetSoRtn(150, OtherRoutine, proc_);  // replaces
  EXPECT_EQ(proc_->soRtns[149], reinterpret_cast<SORtn>(OtherRoutine));
  VwSetSoRtn(5, MyRoutine, proc_);
  VwSetSoRtn(5, nullptr, proc_);  // null means the dummy
  EXPECT_EQ(proc_->soRtns[10], Dummy());

  // Comparing the whole block also catches a stray write outside the slots. The ids lie below the
  // range, above it, or, as 119 and 120, inside it without a slot.
  Proc before;
  std::memcpy(&before, proc_, sizeof before);
  for (int16_t id : {0, -1, 151, 32767, 119, 120}) {
    VwSetSoRtn(id, MyRoutine, proc_);
  }
  EXPECT_EQ(std::memcmp(&before, proc_, sizeof before), 0);
}

TEST_F(ProcTest, SaveRecordRoundTripsExactly) {
  uint8_t saved[24];
  for (int i = 0; i < 24; ++i) saved[i] = static_cast<uint8_t>(0xC0 + i);
  VwSetData(saved, proc_);
  uint8_t out[24] = {};
  VwGetData(out, proc_);
  EXPECT_EQ(std::memcmp(saved, out, 24), 0);
  // resumePos covers saved bytes 4 to 7, C4 C5 C6 C7, read with the lowest byte first.
  EXPECT_EQ(proc_->save.resumePos, 0xC7C6C5C4u);
}

TEST_F(ProcTest, SetUserStoresBothWords) {
  VwSetUser(0x1122334455667788ull, 42, proc_);
  EXPECT_EQ(proc_->user1, 0x1122334455667788ull);
  EXPECT_EQ(proc_->user2, 42u);
}

TEST(ProcLifecycle, FreeUsesTheHandleFromAlloc) {
  kxhost::MemoryInstrument memory;
  Proc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(memory.LiveBlocks(), 1u);
  EXPECT_EQ(memory.LockedBlocks(), 1u);
  EXPECT_EQ(SYSNativeLockCount(proc->selfHandle), 1);
  // Copied out beforehand, since the field goes away with the block; a lock count of -1 then shows
  // that the handle is dead.
  const SYSHandle handle = proc->selfHandle;
  VwFreeProc(proc);
  EXPECT_EQ(memory.LiveBlocks(), 0u);
  EXPECT_EQ(memory.Calls(SYS_NATIVE_UNLOCK), 1u);
  EXPECT_EQ(memory.Calls(SYS_NATIVE_FREE), 1u);
  EXPECT_EQ(SYSNativeLockCount(handle), -1);
  EXPECT_TRUE(memory.Problems().empty());
}

TEST(ProcLifecycle, AllocFailuresLeaveNothing) {
  for (SYSNativeOp op : {SYS_NATIVE_ALLOC, SYS_NATIVE_LOCK}) {
    kxhost::MemoryInstrument memory;
    memory.FailCall(op, 1);
    EXPECT_EQ(VwAllocProc(), nullptr) << op;
    EXPECT_EQ(memory.LiveBlocks(), 0u) << op;  // a lock failure frees
  }
}

TEST(ProcLifecycle, LocalDownOfANullReaderHandsBackNull) {
  // A non-null start value proves that the call writes null rather than leaving the pointer alone.
  HostFile* back = reinterpret_cast<HostFile*>(0x1);
  VwLocalDown(nullptr, &back);
  EXPECT_EQ(back, nullptr);
}

TEST(ProcLifecycle, NullProcIsRefusedEverywhere) {
  InputBuffer* reader = reinterpret_cast<InputBuffer*>(0x1);
  VwLocalUp(nullptr, &reader, nullptr);
  EXPECT_EQ(reader, nullptr);
  // Open reports refusal with 9, while read, seek and close return 0.
  EXPECT_EQ(VwStreamOpen(nullptr, 0, nullptr, nullptr, nullptr), 9);
  EXPECT_EQ(VwStreamRead(nullptr, nullptr), 0);
  EXPECT_EQ(VwStreamSeek(nullptr, nullptr), 0);
  EXPECT_EQ(VwStreamClose(nullptr, nullptr), 0);
  // These return nothing to check; the test passes if they come back without touching the null
  // block.
  VwSetSoRtn(1, MyRoutine, nullptr);
  VwSetUser(1, 2, nullptr);
  VwGetData(nullptr, nullptr);
  VwFreeProc(nullptr);
}

}  // namespace

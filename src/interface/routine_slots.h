// routine_slots.h: where VwSetSoRtn stores the routine of each host id.
#pragma once

#include <array>
#include <cstdint>

namespace kx {

inline constexpr int kNoSlot = -1;
inline constexpr int kMaxRoutineId = 150;

// Rows of consecutive ids that go to consecutive slots.
struct SlotRange {
  uint8_t firstId;
  uint8_t lastId;
  int16_t firstSlot;  // kNoSlot: accepted, nothing stored
};

inline constexpr SlotRange kSlotRanges[] = {
    {1, 1, 0},       {2, 26, 7},      {27, 30, 34},   {31, 35, 43},
    {36, 69, 49},    {70, 75, 84},    {76, 103, 91},  {104, 104, 48},
    {105, 108, 119}, {109, 112, 39},  {113, 113, 38}, {114, 114, 90},
    {115, 118, 123}, {119, 120, kNoSlot}, {121, 121, 129}, {122, 122, 83},
    {123, 128, 130}, {129, 129, 3},   {130, 130, 136}, {131, 132, 5},
    {133, 134, 137}, {135, 136, 32},  {137, 137, 139}, {138, 139, 1},
    {140, 140, 140}, {141, 142, 142}, {143, 143, 141}, {144, 145, 144},
    {146, 146, 4},   {147, 150, 146},
};

// slot of id, for ids 0 to 150; kNoSlot where nothing is stored.
inline constexpr std::array<int16_t, kMaxRoutineId + 1> kSlotOfId = [] {
  std::array<int16_t, kMaxRoutineId + 1> slots{};
  for (auto& slot : slots) slot = kNoSlot;
  for (const SlotRange& range : kSlotRanges) {
    for (int id = range.firstId; id <= range.lastId; ++id) {
      slots[id] = range.firstSlot == kNoSlot
                      ? kNoSlot
                      : static_cast<int16_t>(range.firstSlot + id -
                                             range.firstId);
    }
  }
  return slots;
}();

// The slot for a host id, or kNoSlot when the id stores nothing.
inline constexpr int SlotOfId(int id) {
  return id < 1 || id > kMaxRoutineId ? kNoSlot : kSlotOfId[id];
}

}  // namespace kx

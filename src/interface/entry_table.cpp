// entry_table.cpp: which entry point goes into which slot, by version.
#include "interface/entry_table.h"

namespace kx {

namespace {

template <typename Fn>
VwRtn AsRtn(Fn* routine) {
  return reinterpret_cast<VwRtn>(routine);
}

// A group of slots [first, last] written when the host's version is above
// `writtenAbove` (-1: always, version 0 included).
struct SlotGroup {
  int first;
  int last;
  int writtenAbove;
};

// The groups that are set to null.
constexpr SlotGroup kNullGroups[] = {
    {34, 35, -1},  // always
    {15, 16, 0},
    {19, 22, 22},
    {23, 33, 29},
};

constexpr int kDoSpecialAbove = 18;

}  // namespace

void GetRtns(VwRtn* table, uint16_t interfaceVersion) {
  for (const SlotGroup& group : kNullGroups) {
    if (interfaceVersion > group.writtenAbove) {
      for (int slot = group.first; slot <= group.last; ++slot) {
        table[slot] = nullptr;
      }
    }
  }
  if (interfaceVersion == 0) return;
  const VwRtn entryPoints[] = {
      AsRtn(VwStreamOpen),  AsRtn(VwStreamSection), AsRtn(VwStreamRead),
      AsRtn(VwStreamTell),  AsRtn(VwStreamSeek),    AsRtn(VwGetInfo),
      AsRtn(VwGetData),     AsRtn(VwSetData),       AsRtn(VwLocalUp),
      AsRtn(VwLocalDown),   AsRtn(VwAllocProc),     AsRtn(VwFreeProc),
      AsRtn(VwSetUser),     AsRtn(VwSetSoRtn),      AsRtn(VwStreamClose),
  };
  static_assert(sizeof entryPoints / sizeof entryPoints[0] ==
                VW_RTN_STREAM_CLOSE + 1);
  for (int slot = 0; slot <= VW_RTN_STREAM_CLOSE; ++slot) {
    table[slot] = entryPoints[slot];
  }
  table[VW_RTN_STREAM_READ_RECORD] = AsRtn(VwStreamReadRecord);
  if (interfaceVersion > kDoSpecialAbove) table[VW_RTN_DO_SPECIAL] = AsRtn(VwDoSpecial);
}

}  // namespace kx

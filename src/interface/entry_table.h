// entry_table.h: filling the host's entry table.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

namespace kx {

// Fills table (at least VW_RTNS_MIN_SLOTS slots) for the host's interface
// version. Slots whose condition does not hold keep what the host put there.
void GetRtns(VwRtn* table, uint16_t interfaceVersion);

}  // namespace kx

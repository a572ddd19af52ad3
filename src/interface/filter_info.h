// filter_info.h: the filter's answers to VwGetInfo.
#pragma once

#include <cstdint>

namespace kx {

// Writes the value of information id at the start of buffer and returns 1;
// for an unknown id writes nothing and returns 0.
int32_t GetInfo(void* buffer, uint16_t id);

}  // namespace kx

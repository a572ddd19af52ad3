// baselines.h: what the machine allows, measured the way the filter reads.
//
// The read limit: the same HostFile read from start to end in calls of the
// filter's buffer size, nothing parsed. The decompression limits: the zlib
// body of a CWS movie inflated with no parsing by zlib and by ISA-L (both
// streaming, 64 KiB of input and 256 KiB of output at a time, as the
// inflating stream works), and by libdeflate in one call over the whole
// body in memory. Each answers the bytes it produced.
#pragma once

#include <cstdint>

#include "kx_swf/host_abi.h"

namespace kxbench {

uint64_t ReadAll(HostFile* file, uint32_t step);
uint64_t InflateWithZlib(HostFile* movie);
uint64_t InflateWithIsal(HostFile* movie);
// hint: the plain length (FileLength - 8), the output buffer's size.
uint64_t InflateWithLibdeflate(HostFile* movie, uint64_t hint);

}  // namespace kxbench

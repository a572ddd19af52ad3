// tag_header.h: the SWF tag header (RECORDHEADER) and the step to the next
// tag.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"

namespace kx {

// Reads the header at the reader's position and leaves the reader at the
// body's first byte. A length greater than the whole stream is reported at
// once: errorCode 31 and SOError(9). Past the end of input the header reads
// as code 1023 with length 0xFFFFFFFF, which always fails that check.
// Returns the tag code.
uint32_t ReadTagHeader(InputBuffer& reader, uint32_t& code, uint32_t& length,
                       Proc& proc);

// Where the tag after the one at tagStart begins: bodyStart + length, worked
// out in 64 bits. None when that lies past streamEnd, or when it is not
// beyond tagStart (a header that wrapped the 32-bit positions); a movie
// whose 32-bit positions wrap would otherwise send a walk backwards forever.
inline std::optional<uint32_t> NextTagStart(uint32_t tagStart,
                                            uint32_t bodyStart,
                                            uint32_t length,
                                            uint32_t streamEnd) {
  const uint64_t next = uint64_t{bodyStart} + length;
  if (next > streamEnd || next <= tagStart) return std::nullopt;
  return static_cast<uint32_t>(next);
}

// The end of a body as a 64-bit position, for the handlers that bound their
// reading by it.
inline uint64_t BodyEnd(uint32_t bodyStart, uint32_t length) {
  return uint64_t{bodyStart} + length;
}

}  // namespace kx

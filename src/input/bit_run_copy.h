// bit_run_copy.h: the bytes of a run of bit fields copied out of the
// reader, for a run that does not lie whole in its buffer.
//
// Glyph entries are read fastest where they lie in the buffer, by loads of
// up to 32 bytes (row_layout.h). A record whose entries run past the
// buffer's end would otherwise be read a bit field at a time; copied, it is
// read as if it lay in the buffer, and the reader ends exactly as the
// bit-by-bit reading would leave it.
#pragma once

#include <cstdint>

#include "input/bit_fields.h"
#include "input/input_buffer.h"

namespace kx {

// Room a copy of a run of `bits` bits takes: its bytes and kBufferSlack.
inline constexpr uint32_t BitRunCopyBytes(uint32_t bits) {
  return (bits >> 3) + 1 + kBufferSlack;
}

// Copies the bytes that hold the next `bits` bits of a run whose cursor
// stands on a delivered byte at its first bit (index 7), with the byte
// reads BufGetBits would make for them, in their order (a missing byte as
// 0xFF, as it reads), then kBufferSlack zero bytes. The cursor and the
// reader end as BufGetBits leaves them. false, touching nothing, when the
// cursor stands elsewhere.
bool CopyBitRun(InputBuffer& reader, BitCursor& cursor, uint32_t bits,
                uint8_t* copy);

}  // namespace kx

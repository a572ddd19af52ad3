// bit_fields.h: bit fields read most significant bit first, and RECTs.
//
// A run of bit fields works on a BitCursor: the current byte and the index
// of its next unread bit (7 = most significant). When the last bit of a byte
// is taken, the next byte is fetched at once, before any of its bits is
// needed. So a run that ends with the index at 7 has taken one byte too
// many, and EndBitRun steps back over it; with any other index the reader
// already stands at the byte after the run.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"

namespace kx {

struct BitCursor {
  uint8_t byte = 0;        // current byte; a missing byte reads as 0xFF
  int8_t index = 7;        // next bit of byte, 7 down to 0
  bool aheadMissing = false;  // the current byte was not delivered
};

// Starts a run at the reader's position: the byte there becomes current.
inline BitCursor BeginBitRun(InputBuffer& reader) {
  const int first = BufGetByte(reader);
  BitCursor cursor;
  cursor.byte = static_cast<uint8_t>(first);
  cursor.aheadMissing = first < 0;
  return cursor;
}

// The next count bits as an unsigned value (the last 32 when count > 32).
// count 0 returns 0 and touches nothing.
inline uint32_t BufGetBits(InputBuffer& reader, uint8_t count,
                           BitCursor& cursor) {
  uint32_t value = 0;
  unsigned left = count;
  while (left > 0) {
    // Take as many bits as this byte still holds, at most `left`.
    const unsigned have = static_cast<unsigned>(cursor.index) + 1;
    const unsigned take = left < have ? left : have;
    const unsigned bits = (cursor.byte >> (have - take)) & ((1u << take) - 1);
    value = (value << take) | bits;
    left -= take;
    cursor.index = static_cast<int8_t>(cursor.index - static_cast<int>(take));
    if (cursor.index < 0) {
      const int next = BufGetByte(reader);
      cursor.byte = static_cast<uint8_t>(next);
      cursor.aheadMissing = next < 0;
      cursor.index = 7;
    }
  }
  return value;
}

// The next count bits as a two's-complement value (count 0 gives 0; from 32
// bits on, the last 32 as they are).
inline int32_t BufGetSignedBits(InputBuffer& reader, uint8_t count,
                                BitCursor& cursor) {
  const uint32_t raw = BufGetBits(reader, count, cursor);
  if (count == 0 || count >= 32) return static_cast<int32_t>(raw);
  const uint32_t sign = 1u << (count - 1);
  return static_cast<int32_t>((raw ^ sign) - sign);
}

// Ends a run: steps back over the byte fetched ahead when the run ended on a
// byte boundary. Past the end of input nothing was fetched (the reader did
// not move), so there is nothing to step back over; stepping anyway would
// land on the run's last byte and read it again.
inline void EndBitRun(InputBuffer& reader, const BitCursor& cursor) {
  if (cursor.index == 7 && !cursor.aheadMissing) {
    (void)BufSeek(reader, kStepBack, kSeekRelative);
  }
}

// SWF RECT as read: the four coordinates are raw Nbits-bit fields.
struct Rect {
  uint8_t nbits;
  uint32_t xmin;
  uint32_t xmax;
  uint32_t ymin;
  uint32_t ymax;
};

// Reads a RECT. It is 5 + 4 * Nbits bits, never a whole number of bytes, so
// the reader ends at the byte after its last one with no step back.
// Always 1.
inline int BufGetRect(InputBuffer& reader, Rect& rect) {
  BitCursor cursor = BeginBitRun(reader);
  rect.nbits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
  rect.xmin = BufGetBits(reader, rect.nbits, cursor);
  rect.xmax = BufGetBits(reader, rect.nbits, cursor);
  rect.ymin = BufGetBits(reader, rect.nbits, cursor);
  rect.ymax = BufGetBits(reader, rect.nbits, cursor);
  return 1;
}

}  // namespace kx

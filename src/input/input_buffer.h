// input_buffer.h: the buffered reader every byte of a movie goes through.
//
// An InputBuffer reads its HostFile in blocks of `capacity` bytes and hands
// out bytes, little-endian integers, bit fields and RECTs. It keeps no notion
// of an end of input: when the host delivers nothing more (or fails), a byte
// read answers -1, and the next read asks the host again. Wider reads turn
// missing bytes into all ones.
//
//        bufPos                      position = bufPos + filled - avail
//          |<------------ filled ------------->|
//   buf:   [ already read    | next ... unread  ]........ capacity
//                             ^next  <- avail ->
//
// Invariants between operations: 0 <= avail <= filled <= capacity, and while
// avail > 0, next == buf + filled - avail.
#pragma once

#include <cstdint>

#include "input/step_count.h"
#include "kx_swf/host_abi.h"

// Declared opaque in the public header; the layout is the filter's own.
struct InputBuffer {
  int32_t avail;     // bytes of the buffer not read yet
  uint32_t filled;   // bytes the last host read placed in the buffer
  uint64_t bufPos;   // stream position of buf[0]
  uint8_t* next;     // next unread byte
  HostFile* file;    // read from; not owned, never closed by the reader
  uint8_t* buf;      // capacity bytes and kBufferSlack more, owned
  uint32_t capacity; // bytes
};

namespace kx {

// Zero bytes after the capacity, which no read fills: a load of up to 32
// bytes that starts inside the buffer stays inside the block (the glyph
// entries' vector loads, row_layout.h).
inline constexpr uint32_t kBufferSlack = 32;

// Origins of BufSeek; any value other than these two is absolute.
inline constexpr int16_t kSeekAbsolute = 0;
inline constexpr int16_t kSeekRelative = 1;
inline constexpr int16_t kSeekFromEnd = 2;
// A relative seek by this amount steps back one byte (arithmetic mod 2^32).
inline constexpr uint32_t kStepBack = 0xFFFFFFFFu;

// A new reader over file with a buffer of the size option 112 gives, or null
// when memory runs out (nothing stays allocated then).
InputBuffer* BufCreate(HostFile* file);

// Frees the buffer, then the record. The file is the owner's to handle.
void BufRelease(InputBuffer* reader);

// The current stream position, modulo 2^32.
inline uint32_t BufTell(const InputBuffer& reader) {
  return static_cast<uint32_t>(reader.bufPos) + reader.filled -
         static_cast<uint32_t>(reader.avail);
}

// Loads the bytes that follow the previous load and returns the first of
// them (which counts as read), or -1 at the end of input or on a host
// failure. The only slow path of BufGetByte.
[[gnu::cold, gnu::noinline]] int BufRefill(InputBuffer& reader);

// The next byte (0 to 255), or -1.
inline int BufGetByte(InputBuffer& reader) {
  CountSteps(1);
  if (--reader.avail >= 0) return *reader.next++;
  return BufRefill(reader);
}

// Moves to position (origin kSeekAbsolute), to the current position plus
// position (kSeekRelative), or to position from the end of the file
// (kSeekFromEnd). A target inside the buffered bytes costs no host call.
// 0 on success, -1 when the host's seek or tell failed.
int BufSeek(InputBuffer& reader, uint32_t position, int16_t origin);

// Little-endian 16 bits; a missing low byte gives 0xFFFF, a missing high
// byte 0xFF00 + low.
inline uint16_t BufGetU16(InputBuffer& reader) {
  const int low = BufGetByte(reader);
  const int high = BufGetByte(reader);
  return static_cast<uint16_t>(static_cast<uint32_t>(low) |
                               (static_cast<uint32_t>(high) << 8));
}

// Little-endian 32 bits: two halves, each by the rule of BufGetU16.
inline uint32_t BufGetU32(InputBuffer& reader) {
  const uint32_t low = BufGetU16(reader);
  const uint32_t high = BufGetU16(reader);
  return low | (high << 16);
}

}  // namespace kx

// fuzz_control.h: the control header that leads every input of the
// document fuzz target.
//
// An input is kControlBytes of control, then the movie. A shorter input is
// read as if zeros followed it, so any bytes at all are a valid input, and
// a movie with an all-zero header is read plainly, with no fault, no stop
// and the default buffer. An input that begins with FWS or CWS has no
// control header: it is a movie as it is (CWS through the toolkit's
// streams), so real movies serve as seeds unchanged.
//
//   byte 0   bits 0-1  container: 0 the bytes as they are; 1 CWS, the body
//                      (after 8 bytes) deflated here and read through the
//                      toolkit's range and inflating streams; 2 CWS, the
//                      body served inflated by a stream in memory; 3 the
//                      bytes as they are with a 'C' first, through the
//                      toolkit's streams (a broken zlib stream, mostly)
//            bit 2     the file has no seek64 and tell64
//            bit 3     query(24) refuses 64-bit positions
//            bits 4-5  read quirk: 1 the count is left unwritten, 2 the
//                      count claims 100 bytes more; 0 and 3 none
//            bit 6     short reads: at most byte 2 + 1 bytes per read
//            bit 7     read the text even when the open found none
//   byte 1   option 112: 0 unset; 253 the value 0; 254 0x200000 (both out
//            of range); else (value % 8) + 1 KiB
//   byte 2   short reads' size, less one
//   byte 3-4 stop mask: the host asks to stop at paragraph break i when
//            bit i % 16 is set
//   byte 5   how answers are written: bits 0-1 pick the stop answer (1,
//            0x10001, 0x7FFF0001, 0xFFFF0001), bits 2-3 the go-on answer
//            (0, 2, -1, 0x10000)
//   byte 6   memory fault: bits 0-1 the call (0 none, 1 alloc, 2 lock,
//            3 realloc), bit 2 every call from the nth on; bits 3-5 the
//            extensions option: 0 unset, 7 every bit of it (0xFFFFFFFF),
//            else those bits; bits 6-7 code pages: 0 as bits 3-5 say, else
//            the code-pages bit with them and its option 1 unset, 2 raw
//            bytes, 3 Shift-JIS
//   byte 7   its nth call (0: none)
//   byte 8   file fault: bits 0-2 the call (0 none, 1 read, 2 seek, 3 tell,
//            4 query, 5 openDerived, 6 seek64, 7 tell64), bit 3 onward
//   byte 9   its nth call (0: none)
//   byte 10-15 what the host does after each read that stopped, in turn:
//            bits 0-2 0 and 7 read on, 1 save the record into slot (bits
//            3-4), 2 restore slot and seek, 3 seek, 4 save, restore and
//            seek, 5 restore slot without a seek, 6 restore the record of
//            the open and seek
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxfuzz {

inline constexpr size_t kControlBytes = 16;

struct Control {
  uint8_t bytes[kControlBytes] = {};

  uint8_t Container() const { return bytes[0] & 3; }
};

// Whether the input is a bare movie, without a control header.
inline bool IsBareMovie(const uint8_t* data, size_t size) {
  return size >= 3 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' &&
         data[2] == 'S';
}

// The control header followed by the movie.
inline std::vector<uint8_t> Input(const Control& control,
                                  const std::vector<uint8_t>& movie) {
  std::vector<uint8_t> input(control.bytes, control.bytes + kControlBytes);
  input.insert(input.end(), movie.begin(), movie.end());
  return input;
}

}  // namespace kxfuzz

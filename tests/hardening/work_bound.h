// work_bound.h: how much one document may ask of its host.
//
// Let n be the length of the stream the filter walks (the file for a plain
// movie; the inflated body and the 8-byte header for a compressed one), B
// the reader's buffer in bytes, r the VwStreamRead calls, and P the walks
// over the stream: the open's pre-scan, the
// reading, and one more for each move back the host makes (a VwSetData of
// an older record, or a VwStreamSeek). Then
//
//   file calls          <= (64 n + 2048) P + 64 r + 4096
//   file bytes asked    <= B x (the bound on file calls)
//   memory calls        <= (8 n + 64) P
//   memory bytes held   <= (1024 n + 131072) P + 4096   (at the peak)
//   steps               <= (256 n + 131072) P + 64 r
//
// The n-terms are a walk: a few calls per tag and per refill, one font
// table entry (288 bytes and its share of the index, the table doubling
// when full) per registration.
// 2048 a walk: reading at the end of the input asks the host again for
// every missing byte, and a DefineFont2 met there reads a name of 255 of
// them. r: every read may begin with a refill and meet the end of input.
// A walk after a move back may register again a font whose registration
// failed. Every file read asks for one buffer of B bytes, so the file
// bytes follow the calls. Memory is counted as what is held at the peak: a
// host that refuses blocks (or locks) is asked again at later fonts, for a
// table of twice the room each time, which costs it a call and at most a
// block given back at once, but nothing held. A DefineFont2 keeps only the
// codes its tag holds
// (two bytes for each byte of its body at most); 131072 a walk: a
// DefineFontInfo whose length runs past the end keeps as many as 65535
// codes (one a walk, since the walk ends there). Steps are the filter's
// own loop steps as its test build counts them (input/step_count.h):
// bytes taken and seeks, records and glyphs, font lookups and the index
// nodes they read, entries moved and codes stored. 256 a byte: a record of
// glyph entries of no bits is two bytes that deliver 255 glyphs; anything
// else costs a few steps a byte, a font lookup four nodes however many
// fonts there are. 131072 a walk: the 65535 codes of that DefineFontInfo.
// The fuzz target checks the same function.
#pragma once

#include <cstdint>
#include <string>

namespace kxhard {

struct Usage {
  uint64_t fileCalls = 0;
  uint64_t fileBytes = 0;
  uint64_t memoryCalls = 0;
  uint64_t memoryBytes = 0;  // held at the peak
  uint64_t steps = 0;        // the filter's loop steps (input/step_count.h)
};

struct WorkInput {
  uint64_t streamBytes = 0;  // n
  uint32_t capacity = 2048;  // B
  uint64_t reads = 1;        // r
  uint64_t movesBack = 0;    // P - 2
};

inline Usage WorkBound(const WorkInput& in) {
  const uint64_t n = in.streamBytes;
  const uint64_t walks = in.movesBack + 2;
  Usage bound;
  bound.fileCalls = (64 * n + 2048) * walks + 64 * in.reads + 4096;
  bound.fileBytes = uint64_t{in.capacity} * bound.fileCalls;
  bound.memoryCalls = (8 * n + 64) * walks;
  bound.memoryBytes = (1024 * n + 131072) * walks + 4096;
  bound.steps = (256 * n + 131072) * walks + 64 * in.reads;
  return bound;
}

// "" when usage stays within the bound, else what went over.
inline std::string OverBound(const Usage& usage, const Usage& bound) {
  std::string over;
  auto check = [&over](const char* what, uint64_t used, uint64_t limit) {
    if (used > limit) {
      over += std::string(over.empty() ? "" : ", ") + what + " " +
              std::to_string(used) + " > " + std::to_string(limit);
    }
  };
  check("file calls", usage.fileCalls, bound.fileCalls);
  check("file bytes", usage.fileBytes, bound.fileBytes);
  check("memory calls", usage.memoryCalls, bound.memoryCalls);
  check("memory bytes", usage.memoryBytes, bound.memoryBytes);
  check("steps", usage.steps, bound.steps);
  return over;
}

}  // namespace kxhard

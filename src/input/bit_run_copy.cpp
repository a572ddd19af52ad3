// bit_run_copy.cpp: a run of bit fields copied out of the reader.
#include "input/bit_run_copy.h"

#include <algorithm>
#include <cstring>

namespace kx {

bool CopyBitRun(InputBuffer& reader, BitCursor& cursor, uint32_t bits,
                uint8_t* copy) {
  if (cursor.aheadMissing || cursor.index != 7) return false;
  // BufGetBits fetches the next byte as soon as it takes a byte's last bit:
  // `whole` fetches, and the byte holding the bit after the run is current.
  const uint32_t whole = bits >> 3;
  copy[0] = cursor.byte;
  bool missing = false;
  for (uint32_t k = 1; k <= whole;) {
    // What the buffer holds in one copy, as that many reads of a byte
    // would take it; past it one read, which refills.
    if (reader.avail > 0) {
      const uint32_t take =
          std::min(static_cast<uint32_t>(reader.avail), whole + 1 - k);
      CountSteps(take);
      std::memcpy(copy + k, reader.next, take);
      reader.next += take;
      reader.avail -= static_cast<int32_t>(take);
      k += take;
      missing = false;
      continue;
    }
    const int next = BufGetByte(reader);
    copy[k++] = static_cast<uint8_t>(next);
    missing = next < 0;
  }
  std::memset(copy + whole + 1, 0, kBufferSlack);
  cursor.byte = copy[whole];
  cursor.index = static_cast<int8_t>(7 - static_cast<int>(bits & 7));
  cursor.aheadMissing = missing;
  return true;
}

}  // namespace kx

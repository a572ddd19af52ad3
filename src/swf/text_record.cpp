// text_record.cpp: a text's MATRIX, read past.
#include "swf/text_record.h"

#include "input/bit_fields.h"

namespace kx {

void SkipMatrix(InputBuffer& reader) {
  BitCursor cursor = BeginBitRun(reader);
  // The scale and the rotation each carry a bit count and two values when
  // their flag is set.
  for (int part = 0; part < 2; ++part) {
    if (BufGetBits(reader, 1, cursor) != 0) {
      const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
      (void)BufGetBits(reader, bits, cursor);
      (void)BufGetBits(reader, bits, cursor);
    }
  }
  const auto bits = static_cast<uint8_t>(BufGetBits(reader, 5, cursor));
  (void)BufGetBits(reader, bits, cursor);
  (void)BufGetBits(reader, bits, cursor);
  EndBitRun(reader, cursor);
}

}  // namespace kx

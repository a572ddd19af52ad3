// bounded_bytes.h: bytes of one tag body, read one at a time.
//
// Zero-terminated strings inside a tag (an edit text's VariableName and
// initial text) end at the tag's end at the latest: a string without its
// zero must not run on through the tags after it, delivering their bytes as
// characters and, over a chain of such tags, reading the file again for
// every tag.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"

namespace kx {

class BoundedBytes {
 public:
  BoundedBytes(InputBuffer& reader, uint64_t end) : reader_(reader) {
    const uint32_t at = BufTell(reader);
    left_ = end > at ? end - at : 0;
  }

  // The next byte (0 to 255), or -1 at the end of input or of the body.
  int Next() {
    if (left_ == 0) return -1;
    --left_;
    return BufGetByte(reader_);
  }

 private:
  InputBuffer& reader_;
  uint64_t left_;
};

}  // namespace kx

// edit_text.h: DefineEditText.
#pragma once

#include <cstdint>

#include "input/input_buffer.h"
#include "kx_swf/filter_abi.h"

namespace kx {

// Reads a DefineEditText body from its first byte and delivers its initial
// text: plain text byte by byte (13 and 10 as paragraph breaks), HTML text
// through DoHtmlText, then a closing break whose answer sets stopFlag.
// With the text-as-written extension plain text is decoded in the movie's
// encoding, and a FontClass (HasFontClass) is stepped over.
// 0: the text was delivered; the reader stands after its terminating zero
// (for HTML, where DoHtmlText left it). 1: the field has no text, or the
// VariableName or plain text met the end of input, bodyEnd or the end of
// the stream (proc.streamEnd) before its zero; the reader is back at the
// body's first byte, and no closing break was sent.
int DoEditText(InputBuffer& reader, Proc& proc, uint64_t bodyEnd);

}  // namespace kx

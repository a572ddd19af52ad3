// edit_text.cpp: DefineEditText fields and their plain initial text.
#include "swf/edit_text.h"

#include <algorithm>

#include "host/host_routines.h"
#include "input/bit_fields.h"
#include "swf/bounded_bytes.h"
#include "swf/html_text.h"

namespace kx {

namespace {

// First flags byte.
constexpr int kHasText = 0x80;
constexpr int kHasTextColor = 0x04;
constexpr int kHasMaxLength = 0x02;
constexpr int kHasFont = 0x01;
// Second flags byte.
constexpr int kHasLayout = 0x20;
constexpr int kHtml = 0x02;

// Reads up to and including the terminating zero. false when the bytes end
// first.
bool SkipString(BoundedBytes& bytes) {
  for (;;) {
    const int byte = bytes.Next();
    if (byte < 0) return false;
    if (byte == 0) return true;
  }
}

// Delivers a plain text up to its zero. Carriage returns and line feeds are
// paragraph breaks whose answers cannot stop the reading. false when the
// bytes end first; what was sent stays sent.
bool DeliverPlainText(BoundedBytes& bytes, const Proc& proc) {
  for (;;) {
    const int byte = bytes.Next();
    if (byte < 0) return false;
    if (byte == 0) return true;
    if (byte == '\r' || byte == '\n') {
      (void)CallBreak(proc, VW_BREAK_PARAGRAPH);
    } else {
      CallChar(proc, static_cast<uint16_t>(byte));
    }
  }
}

}  // namespace

int DoEditText(InputBuffer& reader, Proc& proc, uint64_t bodyEnd) {
  const uint32_t bodyStart = BufTell(reader);
  (void)BufGetU16(reader);  // CharacterID
  Rect bounds;
  (void)BufGetRect(reader, bounds);
  // Past the end of input a flags byte reads as -1, every bit set: the end
  // is then met in the VariableName at the latest.
  const int flags = BufGetByte(reader);
  if ((flags & kHasText) == 0) {
    (void)BufSeek(reader, bodyStart, kSeekAbsolute);
    return 1;
  }
  const int flags2 = BufGetByte(reader);
  if ((flags & kHasFont) != 0) {
    (void)BufGetU16(reader);  // FontID
    (void)BufGetU16(reader);  // FontHeight
  }
  if ((flags & kHasTextColor) != 0) (void)BufGetU32(reader);  // RGBA
  if ((flags & kHasMaxLength) != 0) (void)BufGetU16(reader);
  if ((flags2 & kHasLayout) != 0) {
    (void)BufGetByte(reader);  // Align
    (void)BufGetU16(reader);   // LeftMargin
    (void)BufGetU16(reader);   // RightMargin
    (void)BufGetU16(reader);   // Indent
    (void)BufGetU16(reader);   // Leading
  }
  // The strings end with the tag, and with the stream: a tag whose length
  // runs past the end is still read, and a host that reports more bytes
  // than it delivers would otherwise feed its strings stale bytes for as
  // long as the length says, up to 4 GB.
  BoundedBytes bytes(reader, std::min<uint64_t>(bodyEnd, proc.streamEnd));
  if (!SkipString(bytes)) {  // VariableName
    (void)BufSeek(reader, bodyStart, kSeekAbsolute);
    return 1;
  }
  if ((flags2 & kHtml) != 0) {
    DoHtmlText(bytes, proc);
  } else if (!DeliverPlainText(bytes, proc)) {
    (void)BufSeek(reader, bodyStart, kSeekAbsolute);
    return 1;
  }
  proc.stopFlag = CallBreak(proc, VW_BREAK_PARAGRAPH) ? 1 : 0;
  return 0;
}

}  // namespace kx

// edit_text.cpp: DefineEditText fields and their plain initial text.
#include "swf/edit_text.h"

#include <algorithm>

#include "host/host_routines.h"
#include "input/bit_fields.h"
#include "swf/bounded_bytes.h"
#include "swf/code_page_choice.h"
#include "swf/extension_bits.h"
#include "swf/html_text.h"
#include "swf/written_chars.h"

namespace kx {

namespace {

// First flags byte.
constexpr int kHasText = 0x80;
constexpr int kHasTextColor = 0x04;
constexpr int kHasMaxLength = 0x02;
constexpr int kHasFont = 0x01;
// Second flags byte.
constexpr int kHasFontClass = 0x80;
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
// paragraph breaks whose answers cannot stop the reading. Bytes of 0x80 and
// up are codes of their own, or, read as written, characters of the movie's
// encoding. false when the bytes end first; what was sent stays sent.
bool DeliverPlainText(BoundedBytes& bounded, Proc& proc) {
  TextBytes bytes(bounded);
  const bool asWritten = ExtensionOn(proc, KX_SWF_EXT_TEXT_AS_WRITTEN);
  const bool utf8 = WrittenInUtf8(proc);
  const uint8_t page = TextPage(proc);
  for (;;) {
    const int byte = bytes.Next();
    if (byte < 0) return false;
    if (byte == 0) return true;
    if (byte == '\r' || byte == '\n') {
      (void)CallBreak(proc, VW_BREAK_PARAGRAPH);
    } else if (byte >= 0x80 && page != 0) {
      // In the movie's code page (code pages, before Flash 6).
      NoteCodePageUsed(proc);
      DeliverCodePoint(proc, PageChar(bytes, byte, page));
    } else if (byte >= 0x80 && asWritten) {
      DeliverCodePoint(proc, WrittenChar(bytes, byte, utf8));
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
  // The strings end with the tag, and with the stream: a tag whose length
  // runs past the end is still read, and a host that reports more bytes
  // than it delivers would otherwise feed its strings stale bytes for as
  // long as the length says, up to 4 GB.
  const uint64_t stringsEnd = std::min<uint64_t>(bodyEnd, proc.streamEnd);
  const bool asWritten = ExtensionOn(proc, KX_SWF_EXT_TEXT_AS_WRITTEN);
  if (asWritten && (flags2 & kHasFontClass) != 0) {
    // An embedded font's class name stands between FontID and FontHeight,
    // and brings a FontHeight of its own when there is no FontID.
    if ((flags & kHasFont) != 0) (void)BufGetU16(reader);  // FontID
    BoundedBytes fontClass(reader, stringsEnd);
    if (!SkipString(fontClass)) {
      (void)BufSeek(reader, bodyStart, kSeekAbsolute);
      return 1;
    }
    (void)BufGetU16(reader);  // FontHeight
  } else if ((flags & kHasFont) != 0) {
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
  BoundedBytes bytes(reader, stringsEnd);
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

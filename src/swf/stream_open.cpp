// stream_open.cpp: the movie header, the pre-scan, section and close.
//
// The pre-scan registers the fonts defined before the first text and finds
// where reading begins: the start of the first DefineText, DefineText2 or
// DefineEditText with a text. A DefineEditText that ends the scan has
// already been delivered to the routines installed at the time; the first
// read delivers it again, since it begins at that tag.
#include "swf/stream_open.h"

#include <cstring>

#include "host/host_file.h"
#include "host/host_options.h"
#include "host/host_routines.h"
#include "input/bit_fields.h"
#include "input/input_buffer.h"
#include "swf/code_page_choice.h"
#include "swf/edit_text.h"
#include "swf/extension_bits.h"
#include "swf/font_table.h"
#include "swf/glyph_metrics.h"
#include "swf/tag_codes.h"
#include "swf/tag_header.h"

namespace kx {

namespace {

constexpr int kCompressedSignature = 'C';
constexpr uint32_t kFileHeaderBytes = 8;
constexpr uint32_t kVersionByte = 3;
constexpr uint32_t kNotFound = 0;

void ResetState(Proc& proc) {
  // The filter state is everything before the routine slots.
  std::memset(&proc, 0, offsetof(Proc, soRtns));
  proc.save.curFontId = kNone16;
}

// Builds the range and inflating streams and a reader of the filter's own
// over them. On any failure nothing stays open and the result is false.
bool OpenCompressed(InputBuffer& given, Proc& proc) {
  (void)BufSeek(given, 0, kSeekFromEnd);
  const HostRangeDescriptor range{given.file, kFileHeaderBytes,
                                  BufTell(given)};
  HostFile* rangeStream = nullptr;
  if (FileOpenDerived(given.file, &rangeStream, HOST_DERIVED_RANGE, &range) !=
          0 ||
      rangeStream == nullptr) {
    return false;
  }
  const HostFilterDescriptor filter{rangeStream, 0, 1, {}};
  HostFile* inflated = nullptr;
  if (FileOpenDerived(rangeStream, &inflated, HOST_DERIVED_INFLATE, &filter) !=
          0 ||
      inflated == nullptr) {
    (void)FileClose(rangeStream);
    return false;
  }
  InputBuffer* own = BufCreate(inflated);
  if (own == nullptr) {
    (void)FileClose(inflated);
    (void)FileClose(rangeStream);
    return false;
  }
  proc.rangeStream = rangeStream;
  proc.reader = own;
  proc.ownsReader = 1;
  (void)BufSeek(*own, 0, kSeekAbsolute);
  return true;
}

// Reads the header after a tag with text; the scan ends at that tag
// whatever the header holds (a length past the stream is still reported).
uint32_t EndAtText(InputBuffer& reader, uint32_t tagStart, Proc& proc) {
  uint32_t code;
  uint32_t length;
  (void)ReadTagHeader(reader, code, length, proc);
  return tagStart;
}

int RegisterFont(InputBuffer& reader, uint32_t code, TagCode tag,
                 uint32_t length, Proc& proc) {
  switch (tag) {
    case TagCode::DefineFont2:
      return DoFont2(reader, length, proc, EmSquareOf(code));
    case TagCode::DefineFontInfo:
      return DoFontInfo(reader, length, 1, proc);
    default:
      return DoFontInfo(reader, length, 2, proc);
  }
}

uint32_t PreScan(InputBuffer& reader, Proc& proc) {
  uint32_t tagStart = BufTell(reader);
  uint32_t code;
  uint32_t length;
  (void)ReadTagHeader(reader, code, length, proc);
  while (code != 0) {
    const uint32_t bodyStart = BufTell(reader);
    const uint64_t bodyEnd = BodyEnd(bodyStart, length);
    bool stepOver = true;
    const TagCode tag = HandledAs(code, proc);
    switch (tag) {
      case TagCode::DefineFontInfo:
      case TagCode::DefineFontInfo2:
      case TagCode::DefineFont2: {
        const int result = RegisterFont(reader, code, tag, length, proc);
        if (proc.errorCode != 0) return kNotFound;
        if (static_cast<uint16_t>(result) == 0) {
          // The handler has read to the end of its body, where the next
          // header is read; that end must not have wrapped.
          if (bodyEnd > 0xFFFFFFFFu || BufTell(reader) <= tagStart) {
            proc.errorCode = kErrorTagOverrun;
            return kNotFound;
          }
          stepOver = false;
        }
        break;
      }
      case TagCode::DefineFont:
        // Outlines only, for word spaces: never registers a font.
        if (ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES)) {
          DoFont1(reader, length, proc);
        }
        if (proc.errorCode != 0) return kNotFound;
        break;
      case TagCode::DefineText:
      case TagCode::DefineText2: {
        if (proc.errorCode != 0) return tagStart;
        const auto next = NextTagStart(tagStart, bodyStart, length,
                                       proc.streamEnd);
        if (!next) {
          proc.errorCode = kErrorTagOverrun;
          return tagStart;
        }
        (void)BufSeek(reader, *next, kSeekAbsolute);
        return EndAtText(reader, tagStart, proc);
      }
      case TagCode::DefineEditText: {
        const int result = DoEditText(reader, proc, bodyEnd);
        if (static_cast<uint16_t>(result) == 0) {
          if (proc.errorCode != 0) return tagStart;
          return EndAtText(reader, tagStart, proc);
        }
        if (proc.errorCode != 0) return kNotFound;
        break;
      }
      default:
        if (proc.errorCode != 0) return kNotFound;
        break;
    }
    if (stepOver) {
      const auto next = NextTagStart(tagStart, bodyStart, length,
                                     proc.streamEnd);
      if (!next) {
        proc.errorCode = kErrorTagOverrun;  // nothing is reported here
        return kNotFound;
      }
      (void)BufSeek(reader, *next, kSeekAbsolute);
    }
    tagStart = BufTell(reader);
    (void)ReadTagHeader(reader, code, length, proc);
  }
  return kNotFound;
}

}  // namespace

int32_t StreamOpen(InputBuffer* given, StreamInfo* info, Proc& proc) {
  ResetState(proc);
  if (info != nullptr) info->charSet = VW_CHARSET;
  if (given == nullptr) return VW_OPEN_FAILED;  // the host has no reader
  // Asked first, before any other host call of the open, so that every open
  // makes the same calls in the same order whatever the option holds.
  proc.extensions = ExtensionBits();
  // The code page option, in the same way, only for its extension.
  const uint32_t codePage =
      ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES) ? CodePageOption() : 0;
  const int signature = BufGetByte(*given);
  if (ExtensionOn(proc, KX_SWF_EXT_TEXT_AS_WRITTEN) ||
      ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES)) {
    // The version tells how edit text (and, for code pages, a wide font's
    // codes) is encoded. Read only for that, so that without the
    // extensions the open makes the calls it always made.
    (void)BufSeek(*given, kVersionByte, kSeekAbsolute);
    const int version = BufGetByte(*given);
    proc.swfVersion = static_cast<uint8_t>(version < 0 ? 0 : version);
  }
  if (signature == kCompressedSignature) {
    if (!OpenCompressed(*given, proc)) return VW_OPEN_FAILED;
  } else {
    proc.reader = given;
    (void)BufSeek(*given, kFileHeaderBytes, kSeekAbsolute);
  }
  InputBuffer& reader = *proc.reader;
  Rect frameSize;
  (void)BufGetRect(reader, frameSize);
  (void)BufGetU16(reader);  // FrameRate
  (void)BufGetU16(reader);  // FrameCount
  const uint32_t firstTag = BufTell(reader);
  (void)BufSeek(reader, 0, kSeekFromEnd);
  proc.streamEnd = BufTell(reader);
  (void)BufSeek(reader, firstTag, kSeekAbsolute);

  if (ExtensionOn(proc, KX_SWF_EXT_CODE_PAGES)) BeginCodePages(proc, codePage);
  const uint32_t found = PreScan(reader, proc);
  // Chosen before the first read, from the fonts the scan registered.
  DecideCodePage(proc);
  // The first read delivers again the field that ended the scan; its links
  // take their ids then, so that a movie's links are numbered from 0, as
  // the state reset left the counter.
  if (ExtensionOn(proc, KX_SWF_EXT_TEXT_AS_WRITTEN)) proc.save.linkCounter = 0;
  proc.save.resumePos = found;
  (void)BufSeek(reader, found, kSeekAbsolute);
  proc.stopFlag = 0;
  if (found != kNotFound) return VW_OPEN_TEXT;
  return proc.errorCode != 0 ? VW_OPEN_FAILED : VW_OPEN_NO_TEXT;
}

int32_t StreamSection(Proc& proc) {
  CallSectionInfo(proc);
  CallCharSet(proc);
  return 0;
}

int32_t StreamClose(Proc& proc) {
  ReleaseFonts(proc);
  if (proc.ownsReader == 0) return 0;  // the host's reader: VwLocalDown's
  if (proc.reader != nullptr) {
    HostFile* inflated = proc.reader->file;
    BufRelease(proc.reader);
    proc.reader = nullptr;
    (void)FileClose(inflated);
  }
  int32_t result = 0;
  if (proc.rangeStream != nullptr) {
    result = FileClose(proc.rangeStream);
    proc.rangeStream = nullptr;
  }
  proc.ownsReader = 0;
  return result;
}

}  // namespace kx

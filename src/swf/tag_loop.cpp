// tag_loop.cpp: the tag walk and resumable reading.
//
// Between two calls of StreamRead a document is in one of three states:
//
//   stopped after a tag       textPending 0; resumePos is where the next
//                             tag's header begins; the reader stands there
//   stopped inside a static   textPending 1 with glyphBits, advanceBits and
//   text's record list        textVersion; resumePos is the next record
//   text ended                the end-of-text break was sent; resumePos is
//                             the last stop's
//
// All of it lives in the SaveRecord, so a host can copy it out, read on,
// put it back and seek to resumePos to read again from that point. A stop
// is taken only where TakeStop is called: after a tag, or between two
// records of a static text.
#include "swf/tag_loop.h"

#include "host/host_routines.h"
#include "input/input_buffer.h"
#include "swf/edit_text.h"
#include "swf/extension_bits.h"
#include "swf/font_table.h"
#include "swf/static_text.h"
#include "swf/tag_codes.h"
#include "swf/tag_header.h"

namespace kx {

namespace {

constexpr uint32_t kLengthTopBit = 0x80000000u;

void TakeStop(InputBuffer& reader, Proc& proc) {
  proc.save.resumePos = BufTell(reader);
  proc.stopFlag = 0;
}

void EndOfText(const Proc& proc) {
  (void)CallBreak(proc, VW_BREAK_END_OF_TEXT);
}

void Dispatch(InputBuffer& reader, uint32_t code, uint32_t length,
              uint64_t bodyEnd, Proc& proc) {
  switch (HandledAs(code, proc)) {
    case TagCode::DefineText:
      DoText(reader, kTextVersion1, proc, bodyEnd);
      break;
    case TagCode::DefineFontInfo:
      (void)DoFontInfo(reader, length, 1, proc);
      break;
    case TagCode::DefineText2:
      DoText(reader, kTextVersion2, proc, bodyEnd);
      break;
    case TagCode::DefineEditText:
      (void)DoEditText(reader, proc, bodyEnd);
      break;
    case TagCode::DefineFont2:
      (void)DoFont2(reader, length, proc);
      break;
    case TagCode::DefineFontInfo2:
      (void)DoFontInfo(reader, length, 2, proc);
      break;
    default:
      break;  // the body is not read
  }
}

// Continues a record list that a stop interrupted. The tag's length is not
// known here (the SaveRecord has no room for it), so the records run to the
// end flag or the end of the stream, and the walk goes on at the byte after
// the flag. true when the read must return.
bool ResumeRecordList(InputBuffer& reader, Proc& proc) {
  SaveRecord& save = proc.save;
  RecordFont fonts;
  while (DoTextRecord(reader, save.glyphBits, save.advanceBits,
                      save.textVersion, proc, proc.streamEnd, &fonts) != 0) {
    if (proc.stopFlag == 1) {
      TakeStop(reader, proc);  // textPending stays: resume here again
      return true;
    }
  }
  save.textPending = 0;
  if (CallBreak(proc, VW_BREAK_PARAGRAPH)) {
    save.resumePos = BufTell(reader);
    return true;
  }
  return false;
}

}  // namespace

int32_t StreamRead(Proc& proc) {
  if (proc.reader == nullptr) {
    EndOfText(proc);
    return 0;
  }
  InputBuffer& reader = *proc.reader;
  if (proc.save.textPending != 0 && ResumeRecordList(reader, proc)) return 0;
  for (;;) {
    const uint32_t tagStart = BufTell(reader);
    uint32_t code;
    uint32_t length;
    (void)ReadTagHeader(reader, code, length, proc);
    if (code == 0) {
      EndOfText(proc);
      return 0;
    }
    const uint32_t bodyStart = BufTell(reader);
    Dispatch(reader, code, length, BodyEnd(bodyStart, length), proc);
    if (proc.errorCode != 0) CallError(proc, proc.errorCode);
    auto next = NextTagStart(tagStart, bodyStart, length, proc.streamEnd);
    if ((length & kLengthTopBit) != 0) next.reset();
    if (proc.stopFlag == 1) {
      // A stop after a complete tag resumes where the next tag begins, not
      // where the handler's reading ended: tags may carry bytes after their
      // terminator (SWF 4 tools pad DefineText with zeros), and reading those
      // as a header would end the text early.
      if (proc.save.textPending == 0 && next && BufTell(reader) != *next) {
        (void)BufSeek(reader, *next, kSeekAbsolute);
      }
      TakeStop(reader, proc);
      return 0;
    }
    if (!next) {
      EndOfText(proc);
      return 0;
    }
    (void)BufSeek(reader, *next, kSeekAbsolute);
  }
}

int32_t StreamSeek(Proc& proc) {
  if (proc.reader != nullptr) {
    (void)BufSeek(*proc.reader, proc.save.resumePos, kSeekAbsolute);
  }
  return 0;
}

}  // namespace kx

// tag_loop.cpp: the tag walk and resumable reading.
//
// Between two calls of StreamRead a document is in one of three states:
//
//   stopped after a tag       textPending 0; resumePos is where the next
//                             tag's header begins; the reader stands there
//   stopped inside a static   textPending 1 with glyphBits, advanceBits and
//   text's record list        textVersion; resumePos is the next record,
//                             and the filter keeps the list's limit and
//                             next tag beside it (list_stop.h)
//   text ended                the end-of-text break was sent; resumePos is
//                             the last stop's
//
// What a read needs to go on lives in the SaveRecord, so a host can copy
// it out, read on, put it back and seek to resumePos to read again from
// that point; what the filter keeps beside it makes a list resumed from the
// latest stop end as the unbroken walk ends it. A stop is taken only where
// TakeStop is called: after a tag, or between two records of a static
// text.
#include "swf/tag_loop.h"

#include <algorithm>
#include <optional>

#include "host/host_routines.h"
#include "input/input_buffer.h"
#include "swf/edit_text.h"
#include "swf/extension_bits.h"
#include "swf/font_table.h"
#include "swf/glyph_metrics.h"
#include "swf/learned_advances.h"
#include "swf/list_stop.h"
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
    case TagCode::DefineFont:
      if (ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES)) {
        DoFont1(reader, length, proc);
      }
      break;
    case TagCode::DefineText:
      LearnMarkedFonts(reader, proc);
      DoText(reader, kTextVersion1, proc, bodyEnd);
      break;
    case TagCode::DefineFontInfo:
      (void)DoFontInfo(reader, length, 1, proc);
      break;
    case TagCode::DefineText2:
      LearnMarkedFonts(reader, proc);
      DoText(reader, kTextVersion2, proc, bodyEnd);
      break;
    case TagCode::DefineEditText:
      (void)DoEditText(reader, proc, bodyEnd);
      break;
    case TagCode::DefineFont2:
      (void)DoFont2(reader, length, proc, EmSquareOf(code));
      break;
    case TagCode::DefineFontInfo2:
      (void)DoFontInfo(reader, length, 2, proc);
      break;
    default:
      break;  // the body is not read
  }
}

// After a tag, or after the part of it before a stop inside its record
// list; the records (if any) end at recordLimit and the next tag begins at
// next. A tag that is done reports the sticky error, then stops, ends the
// text or moves to the next tag; a stop inside the list is kept (see
// list_stop.h). Stops are taken only where reading can go on, so after a
// tag with no next tag the text ends even when the host asked to stop, as
// it ends in an unbroken read. true when the read must return.
bool AfterTag(InputBuffer& reader, uint32_t recordLimit,
              std::optional<uint32_t> next, Proc& proc) {
  const bool tagDone = proc.save.textPending == 0;
  if (tagDone && proc.errorCode != 0) CallError(proc, proc.errorCode);
  if (proc.stopFlag == 1 && (next || !tagDone)) {
    // A stop after a complete tag resumes where the next tag begins, not
    // where the handler's reading ended: tags may carry bytes after their
    // terminator (SWF 4 tools pad DefineText with zeros), and reading those
    // as a header would end the text early.
    if (tagDone && BufTell(reader) != *next) {
      (void)BufSeek(reader, *next, kSeekAbsolute);
    }
    TakeStop(reader, proc);
    if (!tagDone) KeepListStop(proc, recordLimit, next);
    return true;
  }
  proc.stopFlag = 0;
  if (!next) {
    EndOfText(proc);
    return true;
  }
  (void)BufSeek(reader, *next, kSeekAbsolute);
  return false;
}

// Continues a record list that a stop interrupted. Resumed from the stop
// the filter kept, its records end where the unbroken walk ended them and
// the walk goes on after the tag as it would have. From any other stop
// (an older SaveRecord, or one restored into another open) the tag's
// length is not known: the records run to the end flag or the end of the
// stream, and the walk goes on at the byte after the flag. true when the
// read must return.
bool ResumeRecordList(InputBuffer& reader, Proc& proc) {
  SaveRecord& save = proc.save;
  const bool kept = KeptForThisStop(proc);
  if (!kept) ForgetListStop(proc);
  const uint64_t recordLimit = kept ? proc.stopListLimit : proc.streamEnd;
  RecordFont fonts;
  LineGaps line = ResumeGaps(proc, kept);
  LineGaps* const gaps =
      ExtensionOn(proc, KX_SWF_EXT_WORD_SPACES) ? &line : nullptr;
  while (DoTextRecord(reader, save.glyphBits, save.advanceBits,
                      save.textVersion, proc, recordLimit, &fonts, gaps) != 0) {
    if (proc.stopFlag == 1) {
      if (gaps != nullptr) KeepGapsAtStop(proc, line);
      TakeStop(reader, proc);  // textPending stays: resume here again
      if (kept) proc.stopPos = save.resumePos;
      return true;
    }
  }
  save.textPending = 0;
  const bool stop = CallBreak(proc, VW_BREAK_PARAGRAPH);
  if (kept) {
    const std::optional<uint32_t> next = KeptNextTag(proc);
    ForgetListStop(proc);
    proc.stopFlag = stop ? 1 : 0;
    return AfterTag(reader, static_cast<uint32_t>(recordLimit), next, proc);
  }
  if (proc.errorCode != 0) CallError(proc, proc.errorCode);
  if (stop) {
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
  // A read restored inside a list meets its fonts without their tag.
  if (proc.save.textPending != 0) LearnMarkedFonts(reader, proc);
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
    const uint64_t bodyEnd = BodyEnd(bodyStart, length);
    Dispatch(reader, code, length, bodyEnd, proc);
    auto next = NextTagStart(tagStart, bodyStart, length, proc.streamEnd);
    if ((length & kLengthTopBit) != 0) next.reset();
    const auto recordLimit =
        static_cast<uint32_t>(std::min<uint64_t>(bodyEnd, proc.streamEnd));
    if (AfterTag(reader, recordLimit, next, proc)) return 0;
  }
}

int32_t StreamSeek(Proc& proc) {
  if (proc.reader != nullptr) {
    (void)BufSeek(*proc.reader, proc.save.resumePos, kSeekAbsolute);
  }
  return 0;
}

}  // namespace kx

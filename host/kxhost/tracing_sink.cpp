// tracing_sink.cpp: describing routine calls as they pass.
#include "kxhost/tracing_sink.h"

#include <cinttypes>
#include <cstdio>

#include "kxhost/format.h"

namespace kxhost {

namespace {

// Wraps another sink: each routine forwards its arguments through Inner and only then hands a line
// to trace_, so the line can include the answer and follows whatever the inner sink did during the
// call. Answers return to the caller unchanged. Trace and Inner both go by this sink's phase, the
// one to mark the line, the other to keep the inner sink in step.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%" PRIX32, value);
  return text;
}

std::string Pointer(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

OutputSink& TracingSink::Inner() {
  // Copied at each call because phase is set on this sink; otherwise the inner one would go on
  // with the phase of an earlier call.
  inner_.phase = phase;
  return inner_;
}

void TracingSink::Trace(const std::string& text) const {
  trace_(phase == Phase::Open ? "[open] " + text : text);
}

void TracingSink::OnChar(uint16_t code) {
  Inner().OnChar(code);
  char text[32];
  // Only printable ASCII is also shown as a character: 0x41 gives SOChar(0x0041 'A'), 0x0A just
  // SOChar(0x000A). A control character could break the line, and codes above one byte do not fit
  // the cast to char.
  if (code >= 0x20 && code < 0x7F) {
    std::snprintf(text, sizeof text, "SOChar(0x%04X '%c')", unsigned{code},
                  static_cast<char>(code));
  } else {
    std::snprintf(text, sizeof text, "SOChar(0x%04X)", unsigned{code});
  }
  Trace(text);
}

int32_t TracingSink::OnBreak(uint16_t kind) {
  // The counter belongs to the inner sink and is raised before the call, so its OnBreak already
  // finds this break counted.
  if (kind == VW_BREAK_END_OF_TEXT) ++inner_.endOfTextBreaks;
  const int32_t answer = Inner().OnBreak(kind);
  // The 0 is fixed text; OnBreak receives no second argument.
  Trace("SOBreak(" + std::to_string(kind) + ", 0) -> " +
        std::to_string(answer));
  return answer;
}

void TracingSink::OnSectionInfo(uint32_t a, uint32_t b, uint32_t c) {
  Inner().OnSectionInfo(a, b, c);
  Trace("SOSectionInfo(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
        std::to_string(c) + ")");
}

void TracingSink::OnError(uint32_t code) {
  Inner().OnError(code);
  Trace("SOError(" + std::to_string(code) + ")");
}

void TracingSink::OnTagBegin(uint32_t tagType, uint32_t tagId,
                             LinkRecord* record) {
  Inner().OnTagBegin(tagType, tagId, record);
  // The record is traced by address alone; its contents are not shown.
  Trace("SOTagBegin(" + Hex(tagType) + ", " + std::to_string(tagId) +
        ", record=" + Pointer(record) + ")");
}

void TracingSink::OnTagEnd(uint32_t tagType, uint32_t tagId) {
  Inner().OnTagEnd(tagType, tagId);
  Trace("SOTagEnd(" + Hex(tagType) + ", " + std::to_string(tagId) + ")");
}

uint32_t TracingSink::OnLinkRegister(std::u16string_view target,
                                     uint32_t charSet, uint32_t length) {
  const uint32_t handle = Inner().OnLinkRegister(target, charSet, length);
  // length is printed as received, not worked out from target.
  Trace("SOLinkRegister(\"" + RenderUnits(target) + "\", " + Hex(charSet) +
        ", " + std::to_string(length) + ") -> handle " +
        std::to_string(handle));
  return handle;
}

void TracingSink::OnCharSet(uint32_t charSet) {
  Inner().OnCharSet(charSet);
  Trace("SOCharSet(" + Hex(charSet) + ")");
}

void TracingSink::OnTagPrepare(void* recordTail) {
  Inner().OnTagPrepare(recordTail);
  Trace("SOTagPrepare(" + Pointer(recordTail) + ")");
}

void TracingSink::OnLinkAction(uint32_t action, uint32_t handle,
                               uint32_t reserved) {
  Inner().OnLinkAction(action, handle, reserved);
  Trace("SOLinkAction(" + std::to_string(action) + ", " +
        std::to_string(handle) + ", " + std::to_string(reserved) + ")");
}

void TracingSink::OnLinkDone() {
  Inner().OnLinkDone();
  Trace("SOLinkDone()");
}

}  // namespace kxhost

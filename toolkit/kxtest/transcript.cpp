// transcript.cpp: recording and rendering routine calls.
#include "kxtest/transcript.h"

#include <cstdio>

#include "kxhost/format.h"

namespace kxhost {

namespace {

// Each callback turns its arguments into a RoutineCall and hands it to Add, which appends it to
// calls_ in order of arrival. OnBreak and OnLinkRegister also return a value to the caller, taken
// from the break policy and from a running handle counter, and they store that value in the call.
// Nothing is formatted while recording: Text and TextIgnoringAnswers both go through Render, which
// walks the stored calls and prints tokens. The break and handle counters are separate from the
// list, so emptying the list restarts neither.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

Transcript::BreakPolicy Transcript::StopAtEveryBreak() {
  return [](uint16_t kind, uint64_t) {
    return kind == VW_BREAK_PARAGRAPH ? 1 : 0;
  };
}

// The index counts breaks of every kind, not paragraph breaks alone. If one break of another kind
// comes first, the first paragraph break has index 1, and StopAtBreak(0) then stops nowhere.
Transcript::BreakPolicy Transcript::StopAtBreak(uint64_t index) {
  return [index](uint16_t kind, uint64_t n) {
    return kind == VW_BREAK_PARAGRAPH && n == index ? 1 : 0;
  };
}

void Transcript::Add(RoutineCall call) {
  call.phase = phase;
  calls_.push_back(std::move(call));
}

void Transcript::OnChar(uint16_t code) {
  Add({Routine::Char, phase, code});
}

int32_t Transcript::OnBreak(uint16_t kind) {
  // The policy sees the number before it is incremented, so the first break is 0. With no policy
  // set the answer is 0; calling an empty std::function would throw.
  const int32_t answer = policy_ ? policy_(kind, breaks_) : 0;
  ++breaks_;
  RoutineCall call{Routine::Break, phase, kind};
  call.answer = answer;
  Add(std::move(call));
  return answer;
}

void Transcript::OnSectionInfo(uint32_t a, uint32_t b, uint32_t c) {
  Add({Routine::SectionInfo, phase, a, b, c});
}

void Transcript::OnError(uint32_t code) { Add({Routine::Error, phase, code}); }

void Transcript::OnTagBegin(uint32_t tagType, uint32_t tagId,
                            LinkRecord* record) {
  RoutineCall call{Routine::TagBegin, phase, tagType, tagId};
  // Only the address is kept, and Render compares it without reading through it. RoutineCall
  // equality includes this address, so equal texts do not imply equal calls.
  call.pointer = record;
  Add(std::move(call));
}

void Transcript::OnTagEnd(uint32_t tagType, uint32_t tagId) {
  Add({Routine::TagEnd, phase, tagType, tagId});
}

uint32_t Transcript::OnLinkRegister(std::u16string_view target,
                                    uint32_t charSet, uint32_t length) {
  RoutineCall call{Routine::LinkRegister, phase, charSet, length};
  // The view is copied into an owned string, so the recorded target does not depend on the
  // caller's buffer.
  call.target = std::u16string(target);
  // Handles run 1, 2, 3 and so on, one per registration, even when a target repeats.
  call.answer = static_cast<int32_t>(nextHandle_++);
  const uint32_t handle = static_cast<uint32_t>(call.answer);
  Add(std::move(call));
  return handle;
}

void Transcript::OnCharSet(uint32_t charSet) {
  Add({Routine::CharSet, phase, charSet});
}

void Transcript::OnTagPrepare(void* recordTail) {
  RoutineCall call{Routine::TagPrepare, phase};
  call.pointer = recordTail;
  Add(std::move(call));
}

void Transcript::OnLinkAction(uint32_t action, uint32_t handle,
                              uint32_t reserved) {
  Add({Routine::LinkAction, phase, action, handle, reserved});
}

void Transcript::OnLinkDone() { Add({Routine::LinkDone, phase}); }

std::vector<RoutineCall> Transcript::CallsOf(Phase wanted) const {
  std::vector<RoutineCall> out;
  for (const RoutineCall& call : calls_) {
    if (call.phase == wanted) out.push_back(call);
  }
  return out;
}

std::string Transcript::Text() const { return Render(true); }
std::string Transcript::TextIgnoringAnswers() const { return Render(false); }

std::string Transcript::Render(bool withAnswers) const {
  std::string out;
  bool inChars = false;
  // Starts a new token. An open character run has to get its closing quote before the separating
  // space is added, or the space would read as part of the text.
  auto token = [&](const std::string& text, Phase callPhase) {
    if (inChars) {
      out += '\'';
      inChars = false;
    }
    if (!out.empty()) out += ' ';
    if (markOpen_ && callPhase == Phase::Open) out += '^';
    out += text;
  };
  for (size_t i = 0; i < calls_.size(); ++i) {
    const RoutineCall& call = calls_[i];
    switch (call.routine) {
      case Routine::Char: {
        // inChars is true only straight after another Char, because every other case goes through
        // token, which clears it. A change of phase also ends the run, so that the mark applies to
        // the right characters: with markOpen_ set, A during the open and b after it give ^'A'
        // 'b'.
        const bool continues =
            inChars && i > 0 && calls_[i - 1].phase == call.phase;
        if (!continues) {
          token("'", call.phase);
          // Set after token, which would otherwise take the new opening quote for a run to close.
          inChars = true;
        }
        AppendUnit(out, static_cast<char16_t>(call.a));
        break;
      }
      case Routine::Break:
        // Answer 0 adds nothing, 1 adds "!", and any other value is spelled out, so kind 1
        // answered with 2 gives B1=2.
        token("B" + std::to_string(call.a) +
                  (withAnswers && call.answer != 0
                       ? (call.answer == 1 ? "!" : "=" + std::to_string(call.answer))
                       : ""),
              call.phase);
        break;
      case Routine::SectionInfo:
        token("Sec(" + std::to_string(call.a) + "," + std::to_string(call.b) +
                  "," + std::to_string(call.c) + ")",
              call.phase);
        break;
      case Routine::Error:
        token("E" + std::to_string(call.a), call.phase);
        break;
      case Routine::TagBegin: {
        std::string text = "Begin(";
        if (call.a != VW_LINK_TAG_TYPE) text += Hex(call.a) + ",";
        text += std::to_string(call.b) + ")";
        token(text, call.phase);
        break;
      }
      case Routine::TagEnd: {
        std::string text = "End(";
        if (call.a != VW_LINK_TAG_TYPE) text += Hex(call.a) + ",";
        text += std::to_string(call.b) + ")";
        token(text, call.phase);
        break;
      }
      case Routine::LinkRegister: {
        std::string text = "Reg(\"" + RenderUnits(call.target) + "\"," +
                           std::to_string(call.b);
        if (call.a != VW_CHARSET) text += "," + Hex(call.a);
        // The handle is printed even when break answers are left out, so both text forms depend on
        // registration order.
        text += ")=" + std::to_string(call.answer);
        token(text, call.phase);
        break;
      }
      case Routine::CharSet:
        token("Cs(" + Hex(call.a) + ")", call.phase);
        break;
      case Routine::TagPrepare: {
        // Byte 4 of the record that the next Begin receives.
        bool matches = false;
        // The search ends at the first TagBegin after this call, whatever lies between. With no
        // later TagBegin, or one with a null record, the token is "Prep?".
        for (size_t j = i + 1; j < calls_.size(); ++j) {
          if (calls_[j].routine == Routine::TagBegin) {
            matches = calls_[j].pointer != nullptr &&
                      static_cast<const uint8_t*>(calls_[j].pointer) + 4 ==
                          call.pointer;
            break;
          }
        }
        token(matches ? "Prep" : "Prep?", call.phase);
        break;
      }
      case Routine::LinkAction:
        token("Act(" + std::to_string(call.a) + "," + std::to_string(call.b) +
                  "," + std::to_string(call.c) + ")",
              call.phase);
        break;
      case Routine::LinkDone:
        token("Done", call.phase);
        break;
    }
  }
  // A transcript that ends in characters has no later token to close its quote.
  if (inChars) out += '\'';
  return out;
}

}  // namespace kxhost

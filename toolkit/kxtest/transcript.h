// transcript.h: an output sink that records every routine call.
//
// Tests compare whole call sequences: every routine, every argument, in
// order. Text() renders them compactly, one token per call (runs of
// characters together), so a failed comparison shows the whole difference:
//
//   'Hi' B1 E31 Reg("u",1)=1 Prep Act(128,1,0) Done Begin(0) End(0) B2
//
// Tokens: 'text' characters (\uXXXX for codes outside printable ASCII);
// Bk break of kind k, Bk! when it was answered with a stop; Ec error c;
// Sec(a,b,c) section info; Cs(x) character set; Reg("target",length)=handle;
// Prep for the tag prepare (Prep? when its address is not byte 4 of the next
// Begin's record); Act(a,h,r); Done; Begin(id) and End(id) for hyperlink
// runs (with the tag type when it is not 0x8003000C). A call made during
// the open is prefixed with ^ when MarkOpen is on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kxhost/format.h"  // RenderUnits, as Text() renders targets
#include "kxhost/output_sink.h"

namespace kxhost {

enum class Routine : uint8_t {
  Char,
  Break,
  SectionInfo,
  Error,
  TagBegin,
  TagEnd,
  LinkRegister,
  CharSet,
  TagPrepare,
  LinkAction,
  LinkDone,
};

struct RoutineCall {
  Routine routine;
  Phase phase;
  uint32_t a = 0;  // code, kind, tag type, action, char set
  uint32_t b = 0;  // tag id, handle, length
  uint32_t c = 0;
  int32_t answer = 0;        // break answer, handle handed back
  std::u16string target{};   // link target
  const void* pointer = nullptr;  // record or record tail
  bool operator==(const RoutineCall&) const = default;
};

class Transcript : public OutputSink {
 public:
  // Answers a break: its kind and its number among all breaks (from 0).
  using BreakPolicy = std::function<int32_t(uint16_t kind, uint64_t index)>;

  // Answers 1 to every paragraph break: a stop wherever one is honoured.
  static BreakPolicy StopAtEveryBreak();
  // Answers 1 to the paragraph break with this index only.
  static BreakPolicy StopAtBreak(uint64_t index);

  void SetBreakPolicy(BreakPolicy policy) { policy_ = std::move(policy); }
  // Whether Text() marks the calls of the open.
  void MarkOpen(bool mark) { markOpen_ = mark; }

  const std::vector<RoutineCall>& Calls() const { return calls_; }
  // The calls of one phase only.
  std::vector<RoutineCall> CallsOf(Phase phase) const;
  std::string Text() const;
  // Calls with break answers cleared: what a chunked read must match.
  std::string TextIgnoringAnswers() const;
  // Forgets the calls; break numbering goes on.
  void Clear() { calls_.clear(); }
  // Numbers breaks from 0 again.
  void ResetBreaks() { breaks_ = 0; }

  void OnChar(uint16_t code) override;
  int32_t OnBreak(uint16_t kind) override;
  void OnSectionInfo(uint32_t a, uint32_t b, uint32_t c) override;
  void OnError(uint32_t code) override;
  void OnTagBegin(uint32_t tagType, uint32_t tagId,
                  LinkRecord* record) override;
  void OnTagEnd(uint32_t tagType, uint32_t tagId) override;
  uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                          uint32_t length) override;
  void OnCharSet(uint32_t charSet) override;
  void OnTagPrepare(void* recordTail) override;
  void OnLinkAction(uint32_t action, uint32_t handle,
                    uint32_t reserved) override;
  void OnLinkDone() override;

 private:
  std::string Render(bool withAnswers) const;
  void Add(RoutineCall call);

  std::vector<RoutineCall> calls_;
  BreakPolicy policy_;
  uint64_t breaks_ = 0;
  uint32_t nextHandle_ = 1;
  bool markOpen_ = false;
};

}  // namespace kxhost

// noop_host.cpp: routines that do nothing, and the lifecycle around them.
#include "noop_host.h"

#include <cstdlib>
#include <string>

namespace kxbench {

namespace {

// The first user word carries the address of the caller's NoopState, put there by setUser in
// RunDocument. The reference is good only while that object lives, so the state has to outlast the
// run.
NoopState& State(VwUserWord user1) {
  return *reinterpret_cast<NoopState*>(static_cast<uintptr_t>(user1));
}

extern "C" {

void NoopChar(uint16_t, VwUserWord, VwUserWord) {}
// The end-of-text break is what stops the read loop in RunDocument, so even the variant that does
// nothing else has to note it.
int32_t NoopBreak(uint16_t kind, uint16_t, VwUserWord user1, VwUserWord) {
  if (kind == VW_BREAK_END_OF_TEXT) State(user1).ended = true;
  return 0;
}
void NoopSectionInfo(uint32_t, uint32_t, uint32_t, VwUserWord, VwUserWord) {}
void NoopError(uint32_t, VwUserWord, VwUserWord) {}
void NoopTagBegin(uint32_t, uint32_t, LinkRecord*, VwUserWord, VwUserWord) {}
void NoopTagEnd(uint32_t, uint32_t, VwUserWord, VwUserWord) {}
// The handle is an output, so it is filled in even here; each link gets the same value, 1.
void NoopLinkRegister(const uint16_t*, uint32_t, uint32_t, uint32_t* handle,
                      VwUserWord, VwUserWord) {
  *handle = 1;
}
void NoopCharSet(uint32_t, VwUserWord, VwUserWord) {}
void NoopTagPrepare(void*, VwUserWord, VwUserWord) {}
void NoopLinkAction(uint32_t, uint32_t, uint32_t, VwUserWord, VwUserWord) {}
void NoopLinkDone(VwUserWord, VwUserWord) {}

void CountChar(uint16_t, VwUserWord user1, VwUserWord) { ++State(user1).chars; }
// Takes the place of NoopBreak when counting, so it must set ended as well. The end-of-text break
// is itself counted.
int32_t CountBreak(uint16_t kind, uint16_t, VwUserWord user1, VwUserWord) {
  NoopState& state = State(user1);
  if (kind == VW_BREAK_END_OF_TEXT) state.ended = true;
  ++state.breaks;
  return 0;
}
void CountTagBegin(uint32_t, uint32_t, LinkRecord*, VwUserWord user1,
                   VwUserWord) {
  ++State(user1).links;
}

}  // extern "C"

// The routines differ in their parameters but share one table, so each is cast to SORtn. The
// compiler no longer checks the signature: a routine must match what its id is called with.
template <typename Fn>
SORtn AsRoutine(Fn fn) {
  return reinterpret_cast<SORtn>(fn);
}

}  // namespace


// Only ended is reset, so the counters add up over runs that share a state. When no Proc can be
// had, the result keeps openResult -1 and reads 0.
DocumentRun RunDocument(const kxhost::FilterApi& api, HostFile* file,
                        NoopState& state, bool counting) {
  DocumentRun run;
  state.ended = false;
  Proc* proc = api.allocProc();
  if (proc == nullptr) return run;
  InputBuffer* reader = nullptr;
  api.localUp(file, &reader, proc);
  api.setUser(static_cast<VwUserWord>(reinterpret_cast<uintptr_t>(&state)), 0,
              proc);
  const struct {
    int16_t id;
    SORtn routine;
  } routines[] = {
      {SO_CHAR, counting ? AsRoutine(CountChar) : AsRoutine(NoopChar)},
      {SO_BREAK, counting ? AsRoutine(CountBreak) : AsRoutine(NoopBreak)},
      {SO_SECTION_INFO, AsRoutine(NoopSectionInfo)},
      {SO_ERROR, AsRoutine(NoopError)},
      {SO_TAG_BEGIN, counting ? AsRoutine(CountTagBegin) : AsRoutine(NoopTagBegin)},
      {SO_TAG_END, AsRoutine(NoopTagEnd)},
      {SO_LINK_REGISTER, AsRoutine(NoopLinkRegister)},
      {SO_CHAR_SET, AsRoutine(NoopCharSet)},
      {SO_TAG_PREPARE, AsRoutine(NoopTagPrepare)},
      {SO_LINK_ACTION, AsRoutine(NoopLinkAction)},
      {SO_LINK_DONE, AsRoutine(NoopLinkDone)},
  };
  // All routines and the user word are in place before streamOpen, so no later call can meet an
  // unset one.
  for (const auto& r : routines) api.setSoRtn(r.id, r.routine, proc);
  StreamInfo info{};
  run.openResult = api.streamOpen(reader, 0, nullptr, &info, proc);
  api.streamSection(nullptr, proc);
  // Only a text document is read, since the loop waits for its end-of-text break. If that break
  // already came during streamSection, reads stays 0.
  if (run.openResult == VW_OPEN_TEXT) {
    while (!state.ended) {
      api.streamRead(nullptr, proc);
      ++run.reads;
    }
  }
  api.streamClose(nullptr, proc);
  HostFile* back = nullptr;
  api.localDown(reader, &back);
  api.freeProc(proc);
  return run;
}

}  // namespace kxbench

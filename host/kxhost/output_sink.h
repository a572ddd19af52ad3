// output_sink.h: the host's output routines, as a C++ interface.
//
// InstallRoutines puts eleven C trampolines into the filter's routine
// slots, with user1 the sink; each calls the matching virtual method (the
// character routine may be the sink's own, see OwnCharRoutine; it runs its
// work through Guarded as the trampolines do). A host derives from
// OutputSink and overrides what it needs.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "kx_swf/filter_abi.h"
#include "kxhost/filter_api.h"

namespace kxhost {

// Which part of the document's life a routine call comes from. The open
// delivers a DefineEditText that ends its pre-scan, and the first read
// delivers it again: a host that shows text once ignores the open's.
enum class Phase : uint8_t { Open, Read };

class OutputSink {
 public:
  // A character routine called with user1 = this sink, which the filter
  // calls for every character: a sink that keeps characters gives its own,
  // so that a character costs one indirect call and no virtual one. Null:
  // the trampoline to OnChar.
  using CharRoutine = void (*)(uint16_t code, VwUserWord user1,
                               VwUserWord user2);

  virtual ~OutputSink() = default;

  virtual CharRoutine OwnCharRoutine() const { return nullptr; }

  virtual void OnChar(uint16_t code) { (void)code; }
  // Answer 1 to ask for a stop.
  virtual int32_t OnBreak(uint16_t kind) {
    (void)kind;
    return 0;
  }
  virtual void OnSectionInfo(uint32_t a, uint32_t b, uint32_t c) {
    (void)a, (void)b, (void)c;
  }
  virtual void OnError(uint32_t code) { (void)code; }
  virtual void OnTagBegin(uint32_t tagType, uint32_t tagId,
                          LinkRecord* record) {
    (void)tagType, (void)tagId, (void)record;
  }
  virtual void OnTagEnd(uint32_t tagType, uint32_t tagId) {
    (void)tagType, (void)tagId;
  }
  // Answer the handle that the filter receives.
  virtual uint32_t OnLinkRegister(std::u16string_view target, uint32_t charSet,
                                  uint32_t length) {
    (void)target, (void)charSet, (void)length;
    return 0;
  }
  virtual void OnCharSet(uint32_t charSet) { (void)charSet; }
  virtual void OnTagPrepare(void* recordTail) { (void)recordTail; }
  virtual void OnLinkAction(uint32_t action, uint32_t handle,
                            uint32_t reserved) {
    (void)action, (void)handle, (void)reserved;
  }
  virtual void OnLinkDone() {}

  Phase phase = Phase::Read;
  // End-of-text breaks seen; the runner reads until this grows.
  uint64_t endOfTextBreaks = 0;
  // A routine ran out of memory (std::bad_alloc). The filter calls the
  // routines through C, so no exception may pass: the routine returns
  // without it, the sink is passed nothing more, the next break asks for a
  // stop, and ReadDocument throws std::bad_alloc once the filter has let go
  // of the document.
  bool outOfMemory = false;
};

// Runs call on the sink, unless memory ran out in an earlier routine;
// memory running out in this one is noted, not thrown (see outOfMemory).
// What every routine the filter calls runs its work through.
template <typename Call>
void Guarded(OutputSink* sink, Call call) noexcept {
  if (sink->outOfMemory) return;
  try {
    call();
  } catch (const std::bad_alloc&) {
    sink->outOfMemory = true;
  }
}

// The same for a routine that answers: what call answers, or otherwise.
template <typename Result, typename Call>
Result Guarded(OutputSink* sink, Call call, Result otherwise) noexcept {
  if (sink->outOfMemory) return otherwise;
  try {
    return call();
  } catch (const std::bad_alloc&) {
    sink->outOfMemory = true;
    return otherwise;
  }
}

// Installs the trampolines of all eleven routines with user1 = sink.
void InstallRoutines(const FilterApi& api, Proc* proc, OutputSink* sink);

}  // namespace kxhost

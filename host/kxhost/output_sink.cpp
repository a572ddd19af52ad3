// output_sink.cpp: C trampolines from the routine slots to an OutputSink.
#include "kxhost/output_sink.h"

#include <cstddef>

namespace kxhost {

namespace {

// Undoes the cast in InstallRoutines, so it is valid only for a user1 that was set there.
OutputSink* Sink(VwUserWord user1) {
  return reinterpret_cast<OutputSink*>(static_cast<uintptr_t>(user1));
}

extern "C" {

// noexcept: nothing may unwind into the filter, which calls these through
// C; memory running out is caught below them (Guarded), anything else
// ends the process here rather than passing through the filter.

void SinkChar(uint16_t code, VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnChar(code); });
}

int32_t SinkBreak(uint16_t kind, uint16_t, VwUserWord user1,
                  VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  // Counted outside Guarded, so the count still grows after memory ran out, and a runner waiting
  // for it does not wait for good. It also grows before OnBreak runs, so the sink finds this break
  // already included.
  if (kind == VW_BREAK_END_OF_TEXT) ++sink->endOfTextBreaks;
  // Once memory ran out, every break asks for a stop.
  return Guarded(
      sink, [&] { return sink->OnBreak(kind); }, int32_t{1});
}

void SinkSectionInfo(uint32_t a, uint32_t b, uint32_t c, VwUserWord user1,
                     VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnSectionInfo(a, b, c); });
}

void SinkError(uint32_t code, VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnError(code); });
}

void SinkTagBegin(uint32_t tagType, uint32_t tagId, LinkRecord* record,
                  VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnTagBegin(tagType, tagId, record); });
}

void SinkTagEnd(uint32_t tagType, uint32_t tagId, VwUserWord user1,
                VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnTagEnd(tagType, tagId); });
}

void SinkLinkRegister(const uint16_t* target, uint32_t charSet, uint32_t length,
                      uint32_t* handle, VwUserWord user1, VwUserWord) noexcept {
  // length counts 16-bit units, not bytes, and no terminator is looked for. The view copies
  // nothing, so a sink that keeps the target has to copy it.
  const std::u16string_view text(reinterpret_cast<const char16_t*>(target),
                                 length);
  // The handle is written in every case; it is 0 when memory ran out, now or in an earlier
  // routine.
  OutputSink* sink = Sink(user1);
  *handle = Guarded(
      sink, [&] { return sink->OnLinkRegister(text, charSet, length); },
      uint32_t{0});
}

void SinkCharSet(uint32_t charSet, VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnCharSet(charSet); });
}

// The pointer is passed through untouched, so what it points to is for the sink to interpret.
void SinkTagPrepare(void* recordTail, VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnTagPrepare(recordTail); });
}

void SinkLinkAction(uint32_t action, uint32_t handle, uint32_t reserved,
                    VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnLinkAction(action, handle, reserved); });
}

void SinkLinkDone(VwUserWord user1, VwUserWord) noexcept {
  OutputSink* sink = Sink(user1);
  Guarded(sink, [&] { sink->OnLinkDone(); });
}

}  // extern "C"

// The slots share one pointer type although the routines differ in signature. After this cast the
// compiler can no longer check the pairing, and calling a function through a type other than its
// own is undefined, so each slot must get the routine whose parameters the filter passes there.
template <typename Fn>
SORtn AsRoutine(Fn* routine) {
  return reinterpret_cast<SORtn>(routine);
}

}  // namespace

// The filter is given the sink's bare address and no ownership, so the sink must stay alive and in
// place for as long as the filter may call a routine.
void InstallRoutines(const FilterApi& api, Proc* proc, OutputSink* sink) {
  // user1 is set before any routine goes in, so no routine is installed without its sink.
  api.setUser(static_cast<VwUserWord>(reinterpret_cast<uintptr_t>(sink)), 0,
              proc);
  // Asked once, at installation; a sink that would answer differently later has no effect on this
  // proc. Its own routine goes into the slot directly, without the Guarded call that SinkChar
  // makes, so it has to guard itself.
  const OutputSink::CharRoutine own = sink->OwnCharRoutine();
  api.setSoRtn(SO_CHAR, AsRoutine(own != nullptr ? own : SinkChar), proc);
  api.setSoRtn(SO_BREAK, AsRoutine(SinkBreak), proc);
  api.setSoRtn(SO_SECTION_INFO, AsRoutine(SinkSectionInfo), proc);
  api.setSoRtn(SO_ERROR, AsRoutine(SinkError), proc);
  api.setSoRtn(SO_TAG_BEGIN, AsRoutine(SinkTagBegin), proc);
  api.setSoRtn(SO_TAG_END, AsRoutine(SinkTagEnd), proc);
  api.setSoRtn(SO_LINK_REGISTER, AsRoutine(SinkLinkRegister), proc);
  api.setSoRtn(SO_CHAR_SET, AsRoutine(SinkCharSet), proc);
  api.setSoRtn(SO_TAG_PREPARE, AsRoutine(SinkTagPrepare), proc);
  api.setSoRtn(SO_LINK_ACTION, AsRoutine(SinkLinkAction), proc);
  api.setSoRtn(SO_LINK_DONE, AsRoutine(SinkLinkDone), proc);
}

}  // namespace kxhost

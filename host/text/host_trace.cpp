// host_trace.cpp: the trace lines of memory, options and entry points.
#include "text/host_trace.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kx_swf/extensions.h"
#include "kxhost/format.h"
#include "text/code_page_names.h"

namespace swftext {

namespace {

// Writes a line for each traced call between host and filter, through wrappers around the filter's
// entry points and through memory and option callbacks. TracedApi stores the real table and
// returns a copy whose members lead to the wrappers; these call the real function and report to
// the current thread's HostTrace. Constructing a HostTrace makes it that thread's current one and
// installs its callbacks, and destroying it puts the former ones back. The table is shared by the
// whole process, while the current trace belongs to one thread.
thread_local HostTrace* tTrace = nullptr;
// The table behind the trampolines; one filter per process.
const kxhost::FilterApi* gReal = nullptr;

using kxhost::Format;

void Entry(const std::string& text) {
  // Without a trace on this thread the text is dropped, though the caller has already formatted
  // it; the real call is made either way.
  if (tTrace != nullptr) tTrace->Line("entry", text);
}

// Format takes its values printf-style, where %p expects a void pointer; this converts typed
// pointers without a cast at each use.
const void* P(const void* pointer) { return pointer; }

// --- entry trampolines -----------------------------------------------------

int32_t StreamOpen(InputBuffer* reader, int32_t a, void* b, StreamInfo* info,
                   Proc* proc) {
  Entry(Format("> VwStreamOpen(reader=%p, info=%p, proc=%p)", P(reader),
               P(info), P(proc)));
  const int32_t result = gReal->streamOpen(reader, a, b, info, proc);
  // charSet is read after the call, to show what info holds once the filter has returned.
  Entry(Format("< VwStreamOpen -> %" PRId32 " charSet=0x%" PRIX32, result,
               info != nullptr ? info->charSet : 0));
  return result;
}

// The five entry points that take the instance block alone (section,
// read, tell, seek, close) are traced alike; Slot is the FilterApi member
// the call goes on to.
template <int32_t (*kxhost::FilterApi::*Slot)(void*, Proc*), const char* Name>
int32_t ProcOnly(void* unused, Proc* proc) {
  Entry(Format("> %s(proc=%p)", Name, P(proc)));
  // Slot names a member of the table, not a function: the member is read from gReal first, and the
  // function pointer found there is called.
  const int32_t result = (gReal->*Slot)(unused, proc);
  Entry(Format("< %s -> %" PRId32, Name, result));
  return result;
}

// Named arrays, because a string literal cannot be a template argument; ProcOnly needs the name at
// compile time to have a separate function for each entry point.
constexpr char kStreamSection[] = "VwStreamSection";
constexpr char kStreamRead[] = "VwStreamRead";
constexpr char kStreamTell[] = "VwStreamTell";
constexpr char kStreamSeek[] = "VwStreamSeek";
constexpr char kStreamClose[] = "VwStreamClose";

int32_t GetInfo(void* buffer, uint16_t id) {
  // Reported as a single line after the call, so lines caused by the call itself stand before it.
  const int32_t result = gReal->getInfo(buffer, id);
  Entry(Format("VwGetInfo(%p, %u) -> %" PRId32, buffer, unsigned{id}, result));
  return result;
}

std::string SaveText(const void* save) {
  SaveRecord record;
  // Copied out rather than read through a cast, since a plain void pointer promises no alignment.
  // The block must hold at least a whole SaveRecord.
  std::memcpy(&record, save, sizeof record);
  return Format("{resumePos=%" PRIu32
                " textPending=%d glyphBits=%u "
                "advanceBits=%u textVersion=%" PRIu32 " linkCounter=%" PRIu32
                " curFontId=%u lastY=%u}",
                record.resumePos, record.textPending,
                unsigned{record.glyphBits}, unsigned{record.advanceBits},
                record.textVersion, record.linkCounter,
                unsigned{record.curFontId}, unsigned{record.lastY});
}

void GetData(void* save, Proc* proc) {
  // The call comes first here because it fills the block that SaveText prints; SetData prints
  // before its call, showing what the filter is about to be given.
  gReal->getData(save, proc);
  Entry(Format("VwGetData(proc=%p) -> ", P(proc)) + SaveText(save));
}

void SetData(const void* save, Proc* proc) {
  Entry(Format("VwSetData(proc=%p, ", P(proc)) + SaveText(save) + ")");
  gReal->setData(save, proc);
}

void LocalUp(HostFile* file, InputBuffer** reader, Proc* proc) {
  Entry(Format("> VwLocalUp(file=%p, proc=%p)", P(file), P(proc)));
  gReal->localUp(file, reader, proc);
  // The reader is an output of the call, so it is looked at only on the way out; LocalDown treats
  // its file the same way.
  Entry(Format("< VwLocalUp reader=%p",
               P(reader != nullptr ? *reader : nullptr)));
}

void LocalDown(InputBuffer* reader, HostFile** file) {
  Entry(Format("> VwLocalDown(reader=%p)", P(reader)));
  gReal->localDown(reader, file);
  Entry(Format("< VwLocalDown file=%p", P(file != nullptr ? *file : nullptr)));
}

Proc* AllocProc() {
  Entry("> VwAllocProc()");
  Proc* proc = gReal->allocProc();
  Entry(Format("< VwAllocProc -> %p", P(proc)));
  return proc;
}

void FreeProc(Proc* proc) {
  Entry(Format("> VwFreeProc(%p)", P(proc)));
  gReal->freeProc(proc);
  // No pointer is given on this line, as the block has been freed by now.
  Entry("< VwFreeProc");
}

void SetUser(VwUserWord user1, VwUserWord user2, Proc* proc) {
  gReal->setUser(user1, user2, proc);
  Entry(Format("VwSetUser(0x%" PRIX64 ", 0x%" PRIX64 ", proc=%p)", user1, user2,
               P(proc)));
}

void SetSoRtn(int16_t id, SORtn routine, Proc* proc) {
  gReal->setSoRtn(id, routine, proc);
  Entry(Format("VwSetSoRtn(%d, %p, proc=%p)", id,
               reinterpret_cast<void*>(routine), P(proc)));
}

// The code page query shows the filter's choice.
int32_t DoSpecial(void* what, void* answer, Proc* proc) {
  Entry(Format("> VwDoSpecial(%p, %p, proc=%p)", what, answer, P(proc)));
  const int32_t result = gReal->doSpecial(what, answer, proc);
  // The answer is read as code page information only for this query and a result of 1; for other
  // queries its type is not known here.
  if (result == 1 && what == KX_SWF_SPECIAL_CODE_PAGE) {
    const auto* info = static_cast<const KxSwfCodePageInfo*>(answer);
    Entry(Format("< VwDoSpecial -> 1 code page %" PRIu32 ", source %" PRIu32
                 " (%s), used %" PRIu32,
                 info->codePage, info->source,
                 CodePageSourceName(info->source), info->used));
  } else {
    Entry(Format("< VwDoSpecial -> %" PRId32, result));
  }
  return result;
}

const char* OpName(SYSNativeOp op) {
  // Indexed directly by the operation, so the names must stand in the order of the SYSNativeOp
  // values, starting at 0.
  static constexpr const char* kNames[] = {"SYSNativeAlloc", "SYSNativeLock",
                                           "SYSNativeUnlock",
                                           "SYSNativeReAlloc", "SYSNativeFree"};
  return kNames[op];
}

}  // namespace

// The hooks and the observer are registered by address and lie inside this object, which must
// therefore stay in place until its destructor runs. What was registered before is kept, so traces
// can nest.
HostTrace::HostTrace(TraceLineWriter write, std::string label)
    : write_(std::move(write)), prefix_("trace: " + std::move(label) + ": ") {
  hooks_.context = this;
  hooks_.after = MemoryAfter;
  previousHooks_ = SYSNativeSetThreadHooks(&hooks_);
  observer_.context = this;
  observer_.lookup = OptionLookup;
  previousObserver_ = UTSetThreadOptionObserver(&observer_);
  previousTrace_ = tTrace;
  tTrace = this;
}

// Undoes the constructor in reverse. Because each trace restores what it found, nested traces must
// end innermost first, and on the thread that began them.
HostTrace::~HostTrace() {
  tTrace = previousTrace_;
  UTSetThreadOptionObserver(previousObserver_);
  SYSNativeSetThreadHooks(previousHooks_);
}

void HostTrace::Line(std::string_view kind, std::string_view text) {
  std::string line = prefix_;
  line += kind;
  // Pads the kind to a column of six: "mem" gets three spaces and "entry" one. A longer kind still
  // gets one space, so it never runs into the text.
  line.append(kind.size() < 5 ? 6 - kind.size() : 1, ' ');
  line += text;
  write_(line);
}

std::function<void(const std::string&)> HostTrace::Writer(std::string kind) {
  // The function holds a pointer to this trace and must not be called after the trace is gone; the
  // kind is its own copy.
  return [this, kind = std::move(kind)](const std::string& text) {
    Line(kind, text);
  };
}

void HostTrace::MemoryAfter(void* context, SYSNativeOp op, SYSHandle handle,
                            uint32_t size, uint64_t result) {
  // The callbacks are static functions, so the trace comes back through the context pointer set in
  // the constructor.
  auto* self = static_cast<HostTrace*>(context);
  std::string text;
  switch (op) {
    case SYS_NATIVE_ALLOC:
      text = Format("%s(%" PRIu32 ") -> 0x%" PRIX64, OpName(op), size, result);
      break;
    case SYS_NATIVE_REALLOC:
      text = Format("%s(0x%" PRIX64 ", %" PRIu32 ") -> 0x%" PRIX64, OpName(op),
                    handle, size, result);
      break;
    case SYS_NATIVE_LOCK:
      text =
          Format("%s(0x%" PRIX64 ") -> 0x%" PRIX64, OpName(op), handle, result);
      break;
    case SYS_NATIVE_UNLOCK:
    case SYS_NATIVE_FREE:
      // These two results are shown signed, so one with all 64 bits set reads as -1 rather than as
      // a long hex number.
      text = Format("%s(0x%" PRIX64 ") -> %" PRId64, OpName(op), handle,
                    static_cast<int64_t>(result));
      break;
  }
  self->Line("mem", text);
}

void HostTrace::OptionLookup(void* context, uint32_t id, uint32_t bufferSize,
                             int32_t result, uint32_t optionSize,
                             const void* value) {
  auto* self = static_cast<HostTrace*>(context);
  // The extensions option is a set of bits, so its id and value read best
  // in hex.
  const bool extensions = id == KX_SWF_OPTION_EXTENSIONS;
  std::string text =
      extensions
          ? Format("UTGetGlobalOption(0x%08" PRIX32 " extensions, buffer=%" PRIu32
                   ") -> %" PRId32,
                   id, bufferSize, result)
      : id == KX_SWF_OPTION_CODE_PAGE
          ? Format("UTGetGlobalOption(0x%08" PRIX32 " code page, buffer=%" PRIu32
                   ") -> %" PRId32,
                   id, bufferSize, result)
          : Format("UTGetGlobalOption(%" PRIu32 ", buffer=%" PRIu32
                   ") -> %" PRId32,
                   id, bufferSize, result);
  // A value is shown only when at least four bytes are there to copy. Of a longer option the line
  // gives the first four bytes and the full size.
  if (result == 0 && optionSize >= 4) {
    uint32_t word;
    std::memcpy(&word, value, sizeof word);
    text += Format(extensions ? " value=0x%" PRIX32 " (%" PRIu32 " bytes)"
                              : " value=%" PRIu32 " (%" PRIu32 " bytes)",
                   word, optionSize);
  } else if (result == 1) {
    text += " (not set)";
  } else if (result != 0) {
    text += Format(" (%" PRIu32 " bytes do not fit)", optionSize);
  }
  self->Line("opt", text);
}

kxhost::FilterApi TracedApi(const kxhost::FilterApi& real) {
  // Kept by address, and one for the process: a later call with another table redirects the
  // wrappers of earlier copies too.
  gReal = &real;
  // Starting from a full copy means that a member not replaced below still works, only untraced.
  kxhost::FilterApi api = real;
  api.streamOpen = StreamOpen;
  api.streamSection =
      ProcOnly<&kxhost::FilterApi::streamSection, kStreamSection>;
  api.streamRead = ProcOnly<&kxhost::FilterApi::streamRead, kStreamRead>;
  api.streamTell = ProcOnly<&kxhost::FilterApi::streamTell, kStreamTell>;
  api.streamSeek = ProcOnly<&kxhost::FilterApi::streamSeek, kStreamSeek>;
  api.getInfo = GetInfo;
  api.getData = GetData;
  api.setData = SetData;
  api.localUp = LocalUp;
  api.localDown = LocalDown;
  api.allocProc = AllocProc;
  api.freeProc = FreeProc;
  api.setUser = SetUser;
  api.setSoRtn = SetSoRtn;
  api.streamClose = ProcOnly<&kxhost::FilterApi::streamClose, kStreamClose>;
  // An entry point the filter lacks stays null, so a caller's test for it gives the same answer as
  // with the real table.
  if (real.doSpecial != nullptr) api.doSpecial = DoSpecial;
  return api;
}

}  // namespace swftext

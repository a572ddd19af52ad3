// host_trace.h: --trace-host, every call between the filter and the host.
//
// In the manner of SQLite's vfstrace shim, each call becomes one line on
// standard error, after it returns, prefixed by the movie it belongs to
// and its kind:
//
//   trace: a.swf: entry > VwStreamRead(proc=0x...)      into the filter
//   trace: a.swf: file  read(file#1, 2048) -> 0 got=812  file objects
//   trace: a.swf: mem   SYSNativeAlloc(1320) -> 0x...    memory handles
//   trace: a.swf: opt   UTGetGlobalOption(112, ...) -> 1 the option store
//   trace: a.swf: out   SOChar(0x0048 'H')               output routines
//   trace: a.swf: entry < VwStreamRead -> 0
//
// Entry points are traced on the way in (">") and out ("<"), so the calls
// that the filter makes meanwhile stand between the two. File calls come
// from the document's StreamFamily and output routine calls from a
// kxhost::TracingSink; a HostTrace adds memory calls (pm_ut's per-thread
// hooks), option lookups (td_core's per-thread observer) and entry points
// (a FilterApi of tracing trampolines).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kxhost/filter_api.h"
#include "pm_ut/pm_ut.h"
#include "td_core/td_core.h"

namespace swftext {

// Takes each trace line whole (without its line end).
using TraceLineWriter = std::function<void(std::string_view line)>;

class HostTrace {
 public:
  // Traces the calling thread's memory calls and option lookups until the
  // trace ends, and the entry points called through TracedApi() meanwhile.
  // label names the movie in every line.
  HostTrace(TraceLineWriter write, std::string label);
  ~HostTrace();
  HostTrace(const HostTrace&) = delete;
  HostTrace& operator=(const HostTrace&) = delete;

  void Line(std::string_view kind, std::string_view text);
  // A function that writes lines of one kind, for the family trace and the
  // tracing sink.
  std::function<void(const std::string&)> Writer(std::string kind);

 private:
  static void MemoryAfter(void* context, SYSNativeOp op, SYSHandle handle,
                          uint32_t size, uint64_t result);
  static void OptionLookup(void* context, uint32_t id, uint32_t bufferSize,
                           int32_t result, uint32_t optionSize,
                           const void* value);

  TraceLineWriter write_;
  std::string prefix_;
  SYSNativeHooks hooks_{};
  const SYSNativeHooks* previousHooks_;
  UTOptionObserver observer_{};
  const UTOptionObserver* previousObserver_;
  HostTrace* previousTrace_;
};

// The entry points of real, each traced to the HostTrace of the calling
// thread (and passed straight on when there is none). real must outlive
// the copy.
kxhost::FilterApi TracedApi(const kxhost::FilterApi& real);

}  // namespace swftext

// sys_native.cpp: the exported memory routines, with per-thread hooks.
#include "kx_swf/host_abi.h"
#include "pm_ut/handle_table.h"
#include "pm_ut/pm_ut.h"

// Exports the memory routines as thin wrappers over one process-wide table. Each block operation
// asks the thread's before hook, calls the table unless refused, then reports the outcome to the
// after hook, refusals included. The table takes its mutex inside its own methods, so hooks run
// without it and may call these routines themselves. Statistics and lock counts bypass the hooks.
#define PM_UT_EXPORT __attribute__((visibility("default")))

namespace {

// The process's one table of blocks, set up at compile time: no guard, no
// constructor or destructor to run.
constinit pmut::HandleTable gTable;

pmut::HandleTable& Table() { return gTable; }

// Unloaded (dlclose) with no block live, the table gives its arrays back.
__attribute__((destructor)) void ReleaseTable() { gTable.ReleaseIfEmpty(); }

// Starts null in each thread, so hooks set in one thread see nothing of another's calls.
thread_local const SYSNativeHooks* tHooks = nullptr;

bool Refused(SYSNativeOp op, SYSHandle handle, uint32_t size) {
  return tHooks != nullptr && tHooks->before != nullptr &&
         tHooks->before(tHooks->context, op, handle, size) != 0;
}

template <typename Result>
Result Observed(SYSNativeOp op, SYSHandle handle, uint32_t size,
                Result result) {
  // Reads tHooks afresh, so if the before hook swapped the hooks, the new ones get the report.
  if (tHooks != nullptr && tHooks->after != nullptr) {
    tHooks->after(tHooks->context, op, handle, size,
                  static_cast<uint64_t>(result));
  }
  return result;
}

}  // namespace

extern "C" {

PM_UT_EXPORT SYSHandle SYSNativeAlloc(uint32_t size) {
  if (Refused(SYS_NATIVE_ALLOC, 0, size)) {
    return Observed(SYS_NATIVE_ALLOC, 0, size, SYSHandle{0});
  }
  // The table call is an argument, so it finishes before the after hook runs.
  return Observed(SYS_NATIVE_ALLOC, 0, size, Table().Alloc(size));
}

PM_UT_EXPORT void* SYSNativeLock(SYSHandle handle) {
  void* data =
      Refused(SYS_NATIVE_LOCK, handle, 0) ? nullptr : Table().Lock(handle);
  Observed(SYS_NATIVE_LOCK, handle, 0, reinterpret_cast<uintptr_t>(data));
  return data;
}

PM_UT_EXPORT int32_t SYSNativeUnlock(SYSHandle handle) {
  const int32_t result =
      Refused(SYS_NATIVE_UNLOCK, handle, 0) ? 1 : Table().Unlock(handle);
  return Observed(SYS_NATIVE_UNLOCK, handle, 0, result);
}

PM_UT_EXPORT SYSHandle SYSNativeReAlloc(SYSHandle handle, uint32_t size) {
  // A refusal leaves the block and its old handle as they were.
  const SYSHandle grown = Refused(SYS_NATIVE_REALLOC, handle, size)
                              ? 0
                              : Table().ReAlloc(handle, size);
  return Observed(SYS_NATIVE_REALLOC, handle, size, grown);
}

PM_UT_EXPORT int32_t SYSNativeFree(SYSHandle handle) {
  const int32_t result =
      Refused(SYS_NATIVE_FREE, handle, 0) ? 1 : Table().Free(handle);
  return Observed(SYS_NATIVE_FREE, handle, 0, result);
}

PM_UT_EXPORT void SYSNativeGetStats(SYSNativeStats* stats) {
  if (stats != nullptr) *stats = Table().Stats();
}

PM_UT_EXPORT int32_t SYSNativeLockCount(SYSHandle handle) {
  return Table().LockCount(handle);
}

PM_UT_EXPORT const SYSNativeHooks* SYSNativeSetThreadHooks(
    const SYSNativeHooks* hooks) {
  // The caller can pass this back later to restore the earlier hooks, which lets installations
  // nest.
  const SYSNativeHooks* previous = tHooks;
  tHooks = hooks;
  return previous;
}

}  // extern "C"

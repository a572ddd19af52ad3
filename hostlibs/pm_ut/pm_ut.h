/*
 * pm_ut.h: what libpm_ut.so offers beyond the memory routines of
 * host_abi.h: figures about the live blocks, and per-thread hooks through
 * which a host (or a test) watches every operation and can refuse one.
 *
 * The library's blocks are real handles: a table entry with a generation,
 * so a handle that was freed, resized away or never issued is refused
 * instead of being dereferenced. Valid C and C++.
 */
#ifndef KX_SWF_PM_UT_H
#define KX_SWF_PM_UT_H

#include <stdint.h>

#include "kx_swf/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SYSNativeStats {
  uint64_t liveBlocks;   /* blocks allocated and not freed */
  uint64_t liveBytes;    /* their total size */
  uint64_t lockedBlocks; /* live blocks with a lock count above 0 */
  uint64_t peakBytes;    /* largest liveBytes seen */
} SYSNativeStats;

/* Figures for the whole process. */
void SYSNativeGetStats(SYSNativeStats *stats);

/* The lock count of a live block, or -1 when the handle is not live. */
int32_t SYSNativeLockCount(SYSHandle handle);

typedef enum SYSNativeOp {
  SYS_NATIVE_ALLOC = 0,
  SYS_NATIVE_LOCK = 1,
  SYS_NATIVE_UNLOCK = 2,
  SYS_NATIVE_REALLOC = 3,
  SYS_NATIVE_FREE = 4
} SYSNativeOp;

/* Hooks for the calling thread. `before` runs first and may refuse the
 * operation by answering nonzero: it then fails as it would without memory
 * (0 handle, null address, nonzero result). `after` sees what the operation
 * returned: the new handle for ALLOC and REALLOC, the address (as an integer)
 * for LOCK, the result for UNLOCK and FREE. Either may be null. */
typedef struct SYSNativeHooks {
  void *context;
  int (*before)(void *context, SYSNativeOp op, SYSHandle handle,
                uint32_t size);
  void (*after)(void *context, SYSNativeOp op, SYSHandle handle,
                uint32_t size, uint64_t result);
} SYSNativeHooks;

/* Installs hooks for this thread (null removes them) and returns the ones
 * they replace. The hooks object must outlive its installation. */
const SYSNativeHooks *SYSNativeSetThreadHooks(const SYSNativeHooks *hooks);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_PM_UT_H */

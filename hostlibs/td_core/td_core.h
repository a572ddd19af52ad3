/*
 * td_core.h: what libtd_core.so offers beyond the option routines of
 * host_abi.h: a per-thread observer of option lookups, through which a host
 * (or a test) sees every UTGetGlobalOption call that its thread makes, the
 * filter's included. Valid C and C++.
 */
#ifndef KX_SWF_TD_CORE_H
#define KX_SWF_TD_CORE_H

#include <stdint.h>

#include "kx_swf/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* lookup runs after every UTGetGlobalOption of the thread, with the call's
 * id and bufferSize, its result, and the option's size (0 when it is not
 * set). value points to the caller's buffer; it holds the option only when
 * result is 0. */
typedef struct UTOptionObserver {
  void *context;
  void (*lookup)(void *context, uint32_t id, uint32_t bufferSize,
                 int32_t result, uint32_t optionSize, const void *value);
} UTOptionObserver;

/* Installs the observer for this thread (null removes it) and returns the
 * one it replaces. The observer must outlive its installation. */
const UTOptionObserver *UTSetThreadOptionObserver(
    const UTOptionObserver *observer);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KX_SWF_TD_CORE_H */

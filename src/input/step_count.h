// step_count.h: the filter's loop steps, counted in its test build only.
//
// The hardening tests and the fuzz target bound the work a movie costs by
// its length. Host calls and memory they count at the host; the steps of
// the filter's own loops (bytes taken from the reader and seeks, records
// and glyphs, font lookups and the index nodes they read, entries moved,
// codes stored) only the filter sees. The test build of the filter core
// (kx_swf_core_counted, compiled with KX_SWF_COUNT_STEPS) adds them up in
// a counter of the calling thread; in every other build CountSteps is
// empty and there is no counter, so the shipped library keeps no global
// state.
#pragma once

#include <cstdint>

namespace kx {

#if defined(KX_SWF_COUNT_STEPS)
// The steps the calling thread has taken in the filter.
inline thread_local uint64_t stepsTaken = 0;
inline void CountSteps(uint64_t steps) { stepsTaken += steps; }
#else
inline void CountSteps(uint64_t) {}
#endif

}  // namespace kx

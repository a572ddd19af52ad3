// noop_host.h: the cheapest host there is, for measuring the filter alone.
//
// Every output routine is a C function that does nothing; the break routine
// only notes the end of the text, which any host must. The counting variant
// also counts characters and breaks (one increment each), for the figures
// that go with a timed run.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"
#include "kxhost/filter_api.h"

namespace kxbench {

struct NoopState {
  bool ended = false;
  uint64_t chars = 0;
  uint64_t breaks = 0;
  uint64_t links = 0;
};

struct DocumentRun {
  int32_t openResult = -1;
  uint64_t reads = 0;
};

// Runs one document's whole life over file with the no-op routines (or the
// counting ones), reading until the end of the text.
DocumentRun RunDocument(const kxhost::FilterApi& api, HostFile* file,
                        NoopState& state, bool counting);

}  // namespace kxbench

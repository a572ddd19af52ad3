// linked_filter.h: the filter linked into the program (tests, fuzzers,
// benchmarks), reached through its entry table as a host reaches it.
//
// Header-only on purpose: the toolkit itself never links the filter (the
// command-line host loads it with dlopen); only a program that includes
// this header and links kx_swf_core needs its symbols.
#pragma once

#include <cstdlib>
#include <string>

#include "kx_swf/filter_abi.h"
#include "kxhost/filter_api.h"

namespace kxhost {

inline const FilterApi& LinkedFilter() {
  static const FilterApi api = [] {
    std::string error;
    auto linked =
        FilterApi::FromGetRtns(VwGetRtns, &VwStreamIdName, &version, &error);
    if (!linked) std::abort();  // the linked filter hands out every slot
    return *linked;
  }();
  return api;
}

}  // namespace kxhost

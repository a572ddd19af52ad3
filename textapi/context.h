// context.h: what a kx_swf_text_context holds.
//
// The filter, loaded once, and the default options. Nothing in it changes
// after it is made, so calls on many threads share it without a lock:
// each call reads its movie with an instance block of its own. Traced
// reads (swftext --trace-host) call the filter through entry points that
// trace each call.
#pragma once

#include <optional>
#include <string>

#include "kx_swf/text.h"
#include "text/filter_locator.h"

struct kx_swf_text_context {
  swftext::LoadedFilter filter;
  kx_swf_text_options defaults;
  kxhost::FilterApi traced;  // of filter.api
};

namespace kxtext {

// The libkx_swf.so beside this library; empty when it cannot tell.
std::string FilterBesideLibrary();

}  // namespace kxtext

// text_api_support.h: what the tests of the C text API share: owning
// pointers, a context with the defaults, files and strings.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "kx_swf/text.h"

namespace kxtexttest {

struct ContextFree {
  void operator()(kx_swf_text_context* c) const { kx_swf_text_context_free(c); }
};
struct MovieFree {
  void operator()(kx_swf_text_movie* m) const { kx_swf_text_movie_free(m); }
};
using ContextPtr = std::unique_ptr<kx_swf_text_context, ContextFree>;
using MoviePtr = std::unique_ptr<kx_swf_text_movie, MovieFree>;

// A context with the filter found beside the library, or a failure naming
// why not.
inline ContextPtr NewContext() {
  char error[256] = {};
  ContextPtr context(
      kx_swf_text_context_new(nullptr, nullptr, error, sizeof error));
  EXPECT_NE(context, nullptr) << error;
  return context;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The library's string as a std::string (a null one is empty).
inline std::string S(const kx_swf_text_string& s) {
  return s.data != nullptr ? std::string(s.data, s.size) : std::string();
}

}  // namespace kxtexttest

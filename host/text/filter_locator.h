// filter_locator.h: where swftext finds libkx_swf.so.
//
// In order: the path given with --filter; the folder of the executable
// (after resolving symbolic links); "../lib" beside it, as the build tree
// and an installed prefix lay it out; and the library folder of the
// install, relative to its bin folder, when that is not "../lib".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kxhost/filter_api.h"

namespace swftext {

inline constexpr const char* kFilterFileName = "libkx_swf.so";

// The paths tried, in order, when no path is given.
std::vector<std::string> FilterCandidates();

struct LoadedFilter {
  kxhost::FilterApi api;
  std::string path;
};

// The path to load: given (when not empty) or the first candidate that
// exists. On failure answers nothing and says why, naming the paths tried.
std::optional<std::string> LocateFilter(const std::string& given,
                                        std::string* error);

// Loads the filter from the path LocateFilter finds, and checks that it
// reads SWF (file type 1704). On failure answers nothing and says why.
std::optional<LoadedFilter> LoadFilter(const std::string& given,
                                       std::string* error);

}  // namespace swftext

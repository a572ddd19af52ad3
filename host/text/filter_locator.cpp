// filter_locator.cpp: candidate paths and the checks after loading.
#include "text/filter_locator.h"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef SWFTEXT_RELATIVE_LIBDIR
// The fallback when the build sets no folder. It repeats the fixed "../lib" candidate, and the
// duplicate is dropped in FilterCandidates.
#define SWFTEXT_RELATIVE_LIBDIR "../lib"
#endif

namespace swftext {

namespace fs = std::filesystem;

namespace {

// The kernel's link already names the executable with every symbolic link
// resolved: one readlink, where resolving the path again would take one
// per component.
fs::path ExecutableFolder() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  // readlink does not end the text with a zero and cuts a long path without saying so. A
  // completely filled buffer may therefore hold a cut path and counts as failure, answered with an
  // empty path.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof self) return {};
  return fs::path(std::string(self, static_cast<size_t>(length))).parent_path();
}

}  // namespace

std::vector<std::string> FilterCandidates() {
  std::vector<std::string> candidates;
  const fs::path folder = ExecutableFolder();
  // Without the executable's folder there is nothing to search from, and the list stays empty.
  if (folder.empty()) return candidates;
  auto add = [&](const fs::path& path) {
    // Normalizing works on the text alone, without touching the disk:
    // "/opt/bin/../lib/libkx_swf.so" becomes "/opt/lib/libkx_swf.so", so two spellings of one path
    // compare equal.
    const std::string text = path.lexically_normal().string();
    for (const std::string& seen : candidates) {
      if (seen == text) return;
    }
    candidates.push_back(text);
  };
  add(folder / kFilterFileName);
  add(folder / "../lib" / kFilterFileName);
  add(folder / SWFTEXT_RELATIVE_LIBDIR / kFilterFileName);
  return candidates;
}

std::optional<std::string> LocateFilter(const std::string& given,
                                        std::string* error) {
  // A given path is passed back without a look at the disk; a wrong one shows up when LoadFilter
  // tries to load it.
  std::string path = given;
  if (path.empty()) {
    const std::vector<std::string> candidates = FilterCandidates();
    for (const std::string& candidate : candidates) {
      // Existence alone decides. A candidate that exists but does not load ends in an error, and
      // later candidates are not tried.
      if (::access(candidate.c_str(), F_OK) == 0) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) {
      std::string tried;
      for (const std::string& candidate : candidates) {
        tried += (tried.empty() ? "" : ", ") + candidate;
      }
      *error = "cannot find the filter " + std::string(kFilterFileName) +
               " (looked for " + (tried.empty() ? "nothing" : tried) +
               "); give its path with --filter";
      return std::nullopt;
    }
  }
  return path;
}

std::optional<LoadedFilter> LoadFilter(const std::string& given,
                                       std::string* error) {
  const std::optional<std::string> located = LocateFilter(given, error);
  if (!located) return std::nullopt;
  const std::string& path = *located;
  std::string why;
  auto api = kxhost::FilterApi::Load(path, &why);
  if (!api) {
    *error = "cannot load the filter " + path + ": " + why;
    return std::nullopt;
  }
  // The type can be asked only once the library is loaded, so a library of another type is loaded
  // first and refused here.
  if (api->FileType() != VW_FILE_TYPE_SWF) {
    *error = path + " is not the SWF filter: it reads file type " +
             std::to_string(api->FileType()) + ", not " +
             std::to_string(VW_FILE_TYPE_SWF);
    return std::nullopt;
  }
  return LoadedFilter{std::move(*api), path};
}

}  // namespace swftext

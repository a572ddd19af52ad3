// context.cpp: where the filter is looked for by default.
#include "textapi/context.h"

#include <dlfcn.h>

#include <filesystem>

namespace kxtext {

std::string FilterBesideLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FilterBesideLibrary), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path self =
      std::filesystem::canonical(info.dli_fname, error);
  if (error) return {};
  return (self.parent_path() / swftext::kFilterFileName).string();
}

}  // namespace kxtext

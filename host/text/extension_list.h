// extension_list.h: the filter's extensions as swftext names them.
//
// Users name extensions by the short names of kx_swf/extensions.h
// ("definefont3", ...), in a comma-separated list, or say "all" or "none".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swftext {

struct ExtensionInfo {
  uint32_t bit;
  const char* name;
  const char* what;  // one line for --help and --version
};

// Every extension this swftext knows, in bit order.
const std::vector<ExtensionInfo>& KnownExtensions();

// The bits of a list such as "definefont3,word-spaces", "all" or "none";
// nothing, with *error saying why, for an unknown name or an empty item.
std::optional<uint32_t> ParseExtensionList(const std::string& list,
                                           std::string* error);

// The names of the known bits among bits, in bit order.
std::vector<std::string> ExtensionNames(uint32_t bits);

}  // namespace swftext

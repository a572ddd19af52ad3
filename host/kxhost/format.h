// format.h: printf into a std::string, for trace lines.
#pragma once

#include <string>

namespace kxhost {

// The formatted text, cut at 511 bytes (a trace line, not a document).
std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace kxhost

// format.cpp: printf into a std::string.
#include "kxhost/format.h"

#include <cstdarg>
#include <cstdio>

namespace kxhost {

std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace kxhost

// format.cpp: printf into a std::string; units as ASCII.
#include "kxhost/format.h"

#include <cstdarg>
#include <cstdio>

namespace kxhost {

// Builds short ASCII text for traces. Format prints into a fixed buffer, where vsnprintf cuts what
// does not fit and still terminates it. RenderUnits escapes unit by unit, so a surrogate pair
// comes out as two escapes.
std::string Format(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

void AppendUnit(std::string& out, char16_t unit) {
  if (unit >= 0x20 && unit < 0x7F && unit != '\'' && unit != '\\' &&
      unit != '"') {
    out += static_cast<char>(unit);
  } else {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned{unit});
    out += escaped;
  }
}

std::string RenderUnits(std::u16string_view units) {
  std::string out;
  for (char16_t unit : units) AppendUnit(out, unit);
  return out;
}

}  // namespace kxhost

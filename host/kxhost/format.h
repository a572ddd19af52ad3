// format.h: text for trace lines: printf into a std::string, and UTF-16
// units shown as ASCII.
#pragma once

#include <string>
#include <string_view>

namespace kxhost {

// The formatted text, cut at 511 bytes (a trace line, not a document).
std::string Format(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Appends unit as itself when it is printable ASCII other than a quote or
// a backslash, else as \uXXXX.
void AppendUnit(std::string& out, char16_t unit);

// Every unit so (what traces and transcripts show of a link target).
std::string RenderUnits(std::u16string_view units);

}  // namespace kxhost

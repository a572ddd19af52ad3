// log.h: the server's lines on standard error, one whole line at a time.
#pragma once

#include <string_view>

namespace swftext::serve {

// "swftext serve: " and the line; lines from many threads never mix.
void LogLine(std::string_view line);

}  // namespace swftext::serve

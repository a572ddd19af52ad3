// log.cpp: one write per line, so threads and workers do not interleave.
#include "server/log.h"

#include <unistd.h>

#include <string>

namespace swftext::serve {

void LogLine(std::string_view line) {
  std::string whole = "swftext serve: ";
  whole += line;
  whole += '\n';
  // A log that cannot be written is no reason to stop serving.
  const ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
  (void)ignored;
}

}  // namespace swftext::serve

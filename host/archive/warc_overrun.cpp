// warc_overrun.cpp: record lengths inside a block, followed by pread.
#include "archive/warc_overrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "archive/header_fields.h"

namespace kxarchive {

namespace {

// A header is read whole from one window: its first line and fields, as
// long as the longest line a reader takes, and as much again.
constexpr size_t kWindowBytes = 2 * kMaxHeaderLine;
// Records followed inside one block.
constexpr int kMaxChain = 8;
// Line ends looked at between two records.
constexpr size_t kMaxLineEnds = 64;

std::string ReadAt(int fd, uint64_t at, size_t want) {
  std::string bytes(want, '\0');
  size_t size = 0;
  while (size < want) {
    const ssize_t got = ::pread(fd, bytes.data() + size, want - size,
                                static_cast<off_t>(at + size));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<size_t>(got);
  }
  bytes.resize(size);
  return bytes;
}

// Where the block of the record whose header begins the bytes (at at)
// ends; 0 when they hold no whole WARC header with a Content-Length.
uint64_t BlockEnd(std::string_view bytes, uint64_t at) {
  if (!bytes.starts_with("WARC/")) return 0;
  HeaderFields fields;
  size_t line = bytes.find('\n');
  if (line == std::string_view::npos) return 0;
  ++line;
  for (;;) {
    const size_t end = bytes.find('\n', line);
    if (end == std::string_view::npos) return 0;
    const std::string_view text =
        WithoutLineEnd(bytes.substr(line, end + 1 - line));
    line = end + 1;
    if (text.empty()) break;
    fields.AddLine(text);
  }
  uint64_t length = 0;
  if (!ParseDecimal(Trim(fields.Get("Content-Length")), &length) ||
      length > UINT64_MAX - at - line) {
    return 0;
  }
  return at + line + length;
}

}  // namespace

bool WarcBlockEndsInside(int fd, uint64_t start, uint64_t blockEnd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const uint64_t fileEnd = static_cast<uint64_t>(status.st_size);
  if (blockEnd > fileEnd) return false;
  // Whether [from, to) holds line ends alone (a few).
  const auto lineEndsOnly = [&](uint64_t from, uint64_t to) {
    if (to - from > kMaxLineEnds) return false;
    const std::string bytes = ReadAt(fd, from, static_cast<size_t>(to - from));
    return bytes.size() == to - from &&
           bytes.find_first_not_of("\r\n") == std::string::npos;
  };
  uint64_t at = start;
  for (int records = 0; records < kMaxChain && at < blockEnd; ++records) {
    const std::string header = ReadAt(fd, at, kWindowBytes);
    const uint64_t end = BlockEnd(header, at);
    if (end == 0) return false;
    // The outer block ends at this block's end, or among the line ends
    // that close it (an HTTP head, say): the line ends after are this
    // record's.
    if (end >= blockEnd) return lineEndsOnly(blockEnd, end);
    // A block that ends after this record's closing line ends holds it
    // whole; unless nothing follows, where the outer record's own line
    // ends should stand (the file was cut there).
    if (lineEndsOnly(end, blockEnd)) return blockEnd == fileEnd;
    // Its closing line ends, then the next record of the chain.
    const std::string after = ReadAt(fd, end, kMaxLineEnds);
    const size_t ends = after.find_first_not_of("\r\n");
    if (ends == std::string::npos) return false;
    at = end + ends;
  }
  return false;
}

}  // namespace kxarchive

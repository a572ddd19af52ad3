// archive_format.cpp: the first bytes, inflated when they are gzip.
#include "archive/archive_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string_view>

#include "archive/header_fields.h"

namespace kxarchive {

namespace {

// Tells WARC from ARC by how the content begins. The overload for a path reads up to 4096 bytes of
// a regular file and hands them to the overload for bytes, which inflates a short start of gzip
// input and leaves the prefix test to FromPlain. A file that cannot be opened comes out as None,
// just as unknown content does.
constexpr size_t kProbeBytes = 4096;

ArchiveFormat FromPlain(std::string_view start) {
  if (start.starts_with("WARC/")) return ArchiveFormat::Warc;
  if (start.starts_with("filedesc://")) return ArchiveFormat::Arc;
  return ArchiveFormat::None;
}

}  // namespace

ArchiveFormat DetectArchiveFormat(const uint8_t* bytes, size_t count) {
  if (count >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return ArchiveFormat::None;
    char plain[32] = {};
    zs.next_in = const_cast<Bytef*>(bytes);
    zs.avail_in = static_cast<uInt>(count);
    zs.next_out = reinterpret_cast<Bytef*>(plain);
    zs.avail_out = sizeof plain;
    inflate(&zs, Z_SYNC_FLUSH);
    const size_t got = sizeof plain - zs.avail_out;
    inflateEnd(&zs);
    return FromPlain({plain, got});
  }
  return FromPlain({reinterpret_cast<const char*>(bytes), count});
}

ArchiveFormat DetectArchiveFormat(const std::string& path) {
  // A pipe's first bytes, once read, would be gone for the reader after.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return ArchiveFormat::None;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ArchiveFormat::None;
  uint8_t bytes[kProbeBytes];
  size_t count = 0;
  // read may give fewer bytes than asked for, so the loop runs until the buffer is full, the file
  // ends or a read fails.
  while (count < sizeof bytes) {
    const ssize_t got = ::read(fd, bytes + count, sizeof bytes - count);
    if (got <= 0) break;
    count += static_cast<size_t>(got);
  }
  ::close(fd);
  return DetectArchiveFormat(bytes, count);
}

bool HasArchiveExtension(const std::string& name) {
  for (const std::string_view ending :
       {".warc", ".warc.gz", ".arc", ".arc.gz"}) {
    if (name.size() >= ending.size() &&
        EqualsIgnoringCase(
            std::string_view(name).substr(name.size() - ending.size()),
            ending)) {
      return true;
    }
  }
  return false;
}

}  // namespace kxarchive

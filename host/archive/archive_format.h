// archive_format.h: telling a web archive by its first bytes.
//
// A WARC file begins "WARC/" and a version; an ARC file with its version
// block, a "filedesc://" line. Either may be one gzip member per record
// (or one member in all): then the first member's first bytes decide.
#pragma once

#include <string>

namespace kxarchive {

enum class ArchiveFormat { None, Warc, Arc };

// The format of the file at path; None when it is neither, cannot be read
// or is no regular file (a pipe is not read ahead: --warc names it).
ArchiveFormat DetectArchiveFormat(const std::string& path);
// The same for the first bytes of a file (gzip members inflated).
ArchiveFormat DetectArchiveFormat(const uint8_t* bytes, size_t count);

// Whether a file name ends in .warc, .warc.gz, .arc or .arc.gz, any case.
bool HasArchiveExtension(const std::string& name);

}  // namespace kxarchive

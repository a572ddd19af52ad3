// piped_input.h: a web archive on a pipe told by its content, as a file is.
//
// A file's first bytes can be read and then read again; those of a pipe
// (standard input, "<(...)") are gone once read, so such an input was
// taken for a movie unless --warc named it an archive. PeekPipedInput reads
// the first few kB of such an input and puts a pipe of its own in the
// descriptor's place, fed those bytes and then, by a thread that copies
// them as they come, the rest: whoever opens the input afterwards reads it
// whole. Nothing is held but the first bytes.
#pragma once

#include <string>

#include "archive/archive_format.h"

namespace swftext {

// The format told by the first bytes of path when it is standard input
// ("-", /dev/stdin) or a descriptor's name (/dev/fd/N, /proc/self/fd/N);
// None for any other path, or when it cannot be looked at without losing
// bytes. Once for each such input.
kxarchive::ArchiveFormat PeekPipedInput(const std::string& path);

// The same for the stream fd reads (a pipe, a FIFO, a device), whatever
// names it: its first bytes are read, and fd is made a pipe that delivers
// them and then the rest. None also when nothing could be read ahead: fd
// is then as it was.
kxarchive::ArchiveFormat PeekStream(int fd);

}  // namespace swftext

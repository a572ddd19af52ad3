// warc_overrun.h: a plain WARC block that ends where a record it ran over
// has its block end.
//
// A record cut short keeps its Content-Length, and its block runs over the
// records after it. Where it happens to end exactly at the end of such a
// record's block, that record's closing line ends are read as the outer
// record's, a record start or the file's end follows, and the outer looks
// sound: the record inside is lost. So is it where the outer block ends
// among the line ends that close such a block (an HTTP head's), or where it
// ends with that record at the file's end, its own line ends missing. A
// block that holds a record whole ends where that record ends, its closing
// line ends included, its own after them, and stays whole.
// Only a block that passed over a record start is looked into: the record
// headers from that start on are read again by offset (pread), their
// lengths followed, a few records at most.
#pragma once

#include <cstdint>

namespace kxarchive {

// Whether the record at start (inside the block that ends at blockEnd), or
// one its length leads to before blockEnd, ends as above: the outer
// block's length was wrong.
// fd: the archive, a regular plain file; not closed here. False when it
// cannot be read again.
bool WarcBlockEndsInside(int fd, uint64_t start, uint64_t blockEnd);

}  // namespace kxarchive

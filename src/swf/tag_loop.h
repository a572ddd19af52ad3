// tag_loop.h: reading a movie's text chunk by chunk.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

namespace kx {

// Walks the tags from the reader's position (continuing an interrupted
// static text first) until the host asks to stop or the tags end, which the
// end-of-text break tells the host. 0.
int32_t StreamRead(Proc& proc);

// Moves the reader to resumePos. 0.
int32_t StreamSeek(Proc& proc);

}  // namespace kx

// stream_open.h: opening a movie, declaring its section, closing it.
#pragma once

#include <cstdint>

#include "kx_swf/filter_abi.h"

namespace kx {

// Resets the filter state, recognises a plain or compressed movie (for a
// compressed one the host builds a range stream and an inflating stream
// over it), measures the readable stream and pre-scans the tags up to the
// first one with text. VW_OPEN_TEXT, VW_OPEN_FAILED or VW_OPEN_NO_TEXT.
int32_t StreamOpen(InputBuffer* given, StreamInfo* info, Proc& proc);

// Declares the one section and its character set. 0.
int32_t StreamSection(Proc& proc);

// Releases the fonts and, for a compressed movie, its reader and both
// streams (the inflating one first). 0, or the range stream's close result.
int32_t StreamClose(Proc& proc);

}  // namespace kx

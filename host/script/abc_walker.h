// abc_walker.h: the strings AS3 method bodies put on screen.
//
// Each method body's code is walked in the order it lies, with a stack of
// what is known of each value (value.h) and its locals: `pushstring` and
// `add`, fetches by property name, stores with `setproperty` and
// `initproperty` to a sink (sinks.h), arrays and objects built,
// `addItem`/`appendText` calls. Forward branches merge the stacks of both
// paths. TLF TextFlow markup pushed as a string gives its text whatever
// consumes it. An opcode no player knows ends the walk of its body.
#pragma once

#include "script/abc_file.h"
#include "script/walk_context.h"

namespace swfscript {

void WalkAbc(const AbcFile& file, std::span<const uint8_t> bytes,
             WalkContext& context);

}  // namespace swfscript

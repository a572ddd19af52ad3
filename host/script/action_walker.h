// action_walker.h: the strings AS1/AS2 action bytes put on screen.
//
// A walk over the actions in the order they lie, with a stack of what is
// known of each value (value.h): pushes of strings and of constant pool
// entries, concatenations, fetches by name and member, stores to members
// and variables, arrays and objects built, method calls. A store to a
// sink (sinks.h) hands the value's literals to the list. Forward branches
// merge the stacks of both paths where they meet (so `c ? "a" : "b"`
// gives both), a function body is walked with a stack of its own, and a
// loop is walked once. An action cut off, or of a length past the block,
// ends the walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/walk_context.h"

namespace swfscript {

void WalkActions(const uint8_t* code, size_t size, WalkContext& context);

}  // namespace swfscript

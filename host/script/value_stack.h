// value_stack.h: the operand stack both script walkers keep.
//
// Bounded: a push past kMaxStack is dropped, so that code which only ever
// pushes cannot grow a walk's memory without end. A pop from an empty
// stack gives an unknown value, as a player's would give undefined.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "script/value.h"

namespace swfscript {

inline constexpr size_t kMaxStack = 256;

inline Value PopValue(std::vector<Value>& stack) {
  if (stack.empty()) return {};
  Value top = std::move(stack.back());
  stack.pop_back();
  return top;
}

inline void PushValue(std::vector<Value>& stack, Value value) {
  if (stack.size() < kMaxStack) stack.push_back(std::move(value));
}

}  // namespace swfscript

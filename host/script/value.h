// value.h: what a script walker knows of a value on its stack.
//
// Only what can reach a sink is kept: the string literals a value is made
// of (a literal, the literal pieces of a concatenation, or the literals
// it may be after a branch or as an element of an array), the name it was
// fetched by (the last part of its path and of its owner's, so that
// `btn._accProps.name` is recognised), and the array or object it is, when
// the script built one. Everything else is unknown. Values are cheap to
// copy: the strings are shared, and containers belong to the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/budget.h"

namespace swfscript {

// Bounds on what one value holds: past them, pieces are dropped.
inline constexpr size_t kMaxPieces = 16;
inline constexpr size_t kMaxPieceBytes = 4096;
inline constexpr size_t kMaxElements = 256;

struct Value;

// An array or object the script built: its elements, or its members.
struct Container {
  std::vector<Value> elements;
  std::vector<std::pair<std::string, Value>> members;
};

struct Value {
  // The literal strings it is made of or may be; exact: it is exactly
  // the one literal (fit as a name).
  std::shared_ptr<const std::vector<std::string>> strings;
  bool exact = false;
  bool number = false;  // a numeric literal: an index
  double numberValue = 0;
  // Views of names the walk's context holds (WalkContext::Intern), which
  // outlive every value: a value is copied on every push and fetch.
  std::string_view name;   // fetched by this name; empty: not fetched
  std::string_view owner;  // the name of what it was fetched from
  // Held by the walk's context (WalkContext::Build), which outlives every
  // value: containers may hold each other, or themselves, in any cycle.
  Container* container = nullptr;
  // A parameter of a function of the movie (its index among the context's
  // functions, and the parameter's), while its body is walked.
  int32_t function = -1;
  int32_t parameter = -1;

  static Value String(std::string text);
  static Value Number(double value);
  // name and owner must outlive the value (interned).
  static Value Named(std::string_view name, std::string_view owner);

  bool HasStrings() const { return strings && !strings->empty(); }
  // The literal, when it is exactly one.
  const std::string* Exact() const {
    return exact && HasStrings() ? &strings->front() : nullptr;
  }
  // The text a name operand stands for: the literal, or a number.
  std::string AsName() const;
};

// The value of a + b where either may be a string: the literal pieces of
// both, adjacent literals joined. Unknown when neither holds a string.
Value Concat(const Value& a, const Value& b, Budget& budget);

// What a value is after two paths met: either one's strings.
Value Either(const Value& a, const Value& b, Budget& budget);

// A member of a built object, or nothing.
const Value* MemberOf(const Container& container, std::string_view name);
// Sets one (bounded in count).
void SetMemberOf(Container& container, std::string name, Value value);

// An element of an array: the one at a known index, else any of them.
Value ElementOf(const Container& container, const Value& index,
                Budget& budget);

// The last part of a path: "a.b.c", "/a/b:c", "_root.c" give "c"; owner
// gets the part before it.
std::string_view LastPart(std::string_view path, std::string_view* owner);

}  // namespace swfscript

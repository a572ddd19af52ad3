// sinks.h: where a script's string is shown, and the list that keeps them.
//
// A sink is a property whose value a player puts on screen or hands to a
// screen reader. The rules are by name, the only thing bytecode says of
// an object it has not built itself: a member `text` or `htmlText`, the
// `name` or `description` of an object of accessibility properties, and
// the variable of one of the movie's edit fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "script/script_text.h"
#include "script/value.h"

namespace swfscript {

// The sink a store of member into an object named owner (the last part of
// its path; for AS3 also its class) is; nothing when it shows nothing.
std::optional<Sink> MemberSink(std::string_view owner, std::string_view member,
                               const std::unordered_set<std::string>& fields);

// Whether the name stands for accessibility properties (AS2 `_accProps`,
// AS3 `accessibilityProperties` or its class).
bool IsAccessibilityOwner(std::string_view owner);

// The method names whose arguments are list items, and which argument.
// -1: not such a method.
int ListItemArgument(std::string_view method);

// The strings found so far, in order, each text and sink once.
class ScriptTextList {
 public:
  explicit ScriptTextList(bool latin1) : latin1_(latin1) {}
  // Every literal piece value holds, as a string of sink; an object value
  // of a list item gives its `label`.
  void Add(Sink sink, int as, const Value& value);
  // One string; HTML is read as text first for the htmlText sink.
  void AddString(Sink sink, int as, std::string_view text);
  std::vector<ScriptString> Take() { return std::move(strings_); }

 private:
  bool latin1_;
  std::vector<ScriptString> strings_;
  std::unordered_set<std::string> seen_;
};

}  // namespace swfscript

// walk_context.h: what the walks over a movie's scripts share.
//
// The fields' variables, the list of strings found, the work budget, and
// the movie's variables: what a script stored by name (a timeline
// variable, a member of an object it did not build), which a later script
// may fetch and show. Bounded in count; only values that hold strings or
// containers are kept.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "script/budget.h"
#include "script/sinks.h"
#include "script/value.h"

namespace swfscript {

inline constexpr size_t kMaxVariables = 4096;

struct WalkContext {
  const std::unordered_set<std::string>& fields;
  ScriptTextList& list;
  Budget& budget;
  std::unordered_map<std::string, Value> variables{};

  void Remember(const std::string& name, const Value& value) {
    if (name.empty() || (!value.HasStrings() && !value.container)) {
      // A name given something else no longer holds what it held.
      if (!name.empty()) variables.erase(name);
      return;
    }
    if (variables.size() >= kMaxVariables && !variables.contains(name)) return;
    variables[name] = value;
  }
  const Value* Recall(const std::string& name) const {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : &found->second;
  }
};

}  // namespace swfscript

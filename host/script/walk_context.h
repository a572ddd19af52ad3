// walk_context.h: what the walks over a movie's scripts share.
//
// The fields' variables, the list of strings found, the work budget, and
// the movie's variables: what a script stored by name (a timeline
// variable, a member of an object it did not build), which a later script
// may fetch and show. Bounded in count; only values that hold strings or
// containers are kept.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <unordered_map>
#include <unordered_set>

#include "script/budget.h"
#include "script/sinks.h"
#include "script/value.h"

namespace swfscript {

inline constexpr size_t kMaxVariables = 4096;
inline constexpr size_t kMaxFunctions = 4096;
// Arrays and objects a walk builds; past this many, unknown values.
inline constexpr size_t kMaxContainers = 1u << 16;
inline constexpr size_t kMaxParameters = 32;

// A function of the movie, by name: where each of its parameters goes.
// Its body is walked where it is defined, before the calls that usually
// follow it; a call hands its arguments to the sinks its parameters reach.
struct FunctionSinks {
  std::vector<std::string> parameters;
  std::vector<std::vector<Sink>> sinks;  // one list a parameter
};

// Names looked up by view, without a string made for the lookup.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

struct WalkContext {
  const std::unordered_set<std::string>& fields;
  ScriptTextList& list;
  Budget& budget;
  std::unordered_map<std::string, Value> variables{};
  std::vector<FunctionSinks> functions{};
  std::unordered_map<std::string, size_t> functionsByName{};
  std::vector<std::unique_ptr<Container>> containers{};

  Container spare{};  // handed out, emptied, once the count is reached
  // Every name a value was fetched by, once: values hold views of them.
  std::unordered_set<std::string, NameHash, std::equal_to<>> names{};

  // The held copy of name; nothing once the budget cannot pay for it.
  std::string_view Intern(std::string_view name) {
    if (name.empty()) return {};
    if (const auto found = names.find(name); found != names.end()) {
      return *found;
    }
    if (!budget.Take(name.size() + 1)) return {};
    return *names.emplace(name).first;
  }

  // An empty array or object, which lives as long as the context.
  Value Build() {
    Value value;
    if (containers.size() < kMaxContainers) {
      containers.push_back(std::make_unique<Container>());
      value.container = containers.back().get();
    } else {
      spare.elements.clear();
      spare.members.clear();
      value.container = &spare;
    }
    return value;
  }

  // Hands value's strings to the list, for what reading them costs: the
  // same long literal shown over and over is read each time.
  void Show(Sink sink, int as, const Value& value) {
    uint64_t bytes = 1;
    if (value.HasStrings()) {
      for (const std::string& piece : *value.strings) bytes += piece.size();
    }
    if (!budget.Take(bytes)) return;
    list.Add(sink, as, value);
  }

  // A parameter's value reaching sink: noted for the calls.
  void ParameterReaches(const Value& value, Sink sink) {
    if (value.function < 0 ||
        static_cast<size_t>(value.function) >= functions.size()) {
      return;
    }
    auto& sinks = functions[value.function].sinks;
    if (static_cast<size_t>(value.parameter) >= sinks.size()) return;
    auto& reached = sinks[value.parameter];
    if (reached.size() < 8 &&
        std::find(reached.begin(), reached.end(), sink) == reached.end()) {
      reached.push_back(sink);
    }
  }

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

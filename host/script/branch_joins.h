// branch_joins.h: where the paths of forward branches meet again.
//
// Both walkers follow one path through a block and keep, for each forward
// branch, the stack it would land with. Where the walk reaches that
// target, the stacks meet: a value is either of the two (Either), so that
// `c ? "a" : "b"` gives both strings. Loops are walked once; the number of
// branches waiting is bounded, and every value copied or met is charged
// to the budget.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "script/budget.h"
#include "script/value.h"

namespace swfscript {

class BranchJoins {
 public:
  // The walk jumps away: what follows is reached only by a branch.
  void Unreachable() { reachable_ = false; }
  // How many branches wait for their target.
  size_t size() const { return pending_.size(); }

  // A forward branch to target with the stack as it stands.
  void Fork(size_t target, const std::vector<Value>& stack, Budget& budget) {
    const auto found = pending_.find(target);
    if (found != pending_.end()) {
      if (found->second.size() == stack.size()) {
        for (size_t i = 0; i < stack.size(); ++i) {
          if (!budget.Take(1)) return;
          found->second[i] = Either(found->second[i], stack[i], budget);
        }
      }
      return;
    }
    if (pending_.size() >= kMaxPending) return;
    if (!budget.Take(stack.size() + 1)) return;
    pending_.emplace(target, stack);
  }

  // At pc: the branches landing there (or before, inside an operand) meet
  // the path that falls through, or take its place where none does.
  void Meet(size_t pc, std::vector<Value>& stack, Budget& budget) {
    while (!pending_.empty() && pending_.begin()->first <= pc) {
      std::vector<Value> saved = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      if (!reachable_) {
        stack = std::move(saved);
        reachable_ = true;
      } else if (saved.size() == stack.size()) {
        for (size_t i = 0; i < saved.size(); ++i) {
          if (!budget.Take(1)) return;
          stack[i] = Either(stack[i], saved[i], budget);
        }
      }
    }
  }

 private:
  static constexpr size_t kMaxPending = 64;
  std::map<size_t, std::vector<Value>> pending_;
  bool reachable_ = true;
};

}  // namespace swfscript

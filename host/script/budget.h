// budget.h: the work a walk may do, in proportion to the bytes it walks.
//
// Each instruction costs a step, and each byte a value copies costs one
// too; a walk that runs out stops where it is, keeping what it found. A
// hostile movie thus costs at most kStepsPerByte steps per byte of script.
#pragma once

#include <cstdint>

namespace swfscript {

inline constexpr uint64_t kStepsPerByte = 64;
inline constexpr uint64_t kStepsBase = 1u << 20;

class Budget {
 public:
  explicit Budget(uint64_t scriptBytes)
      : left_(kStepsBase + scriptBytes * kStepsPerByte) {}
  // Takes cost steps; false once none are left (and from then on).
  bool Take(uint64_t cost) {
    if (cost > left_) {
      left_ = 0;
      return false;
    }
    left_ -= cost;
    return true;
  }
  bool Spent() const { return left_ == 0; }

 private:
  uint64_t left_;
};

}  // namespace swfscript

// number_option.h: what a numeric option takes, said when it is not given.
//
// CLI11 converts with strtoull and base 0: "-3" fails as "Could not
// convert" (or wraps to a huge count), "010" is eight, and its range check
// prints a double's whole range. A whole number here is decimal digits
// alone, within the option's bounds, and a value that is not one is told
// what is.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <string>

namespace swftext {

// A decimal whole number from least to most; note, when given, says what a
// value means ("0: one per core"). The value is handed on without leading
// zeros, so that CLI11 does not read it as octal.
CLI::Validator WholeNumber(uint64_t least, uint64_t most,
                           const std::string& note = {});

// The help of such an option: what it does, then its bounds (unless they
// are only the type's), the note and more, in the parentheses what ends
// with or in new ones: "Worker processes (1 to 256)", "Reading time of a
// request (504 after; 1 or more)".
std::string WholeNumberHelp(const std::string& what, uint64_t least,
                            uint64_t most, const std::string& note = {},
                            const std::string& more = {});

// An option of whole numbers N, told its bounds in its help and its
// message; more is for the help alone (its default when that is no value).
template <typename T>
CLI::Option* AddWholeNumber(CLI::App& app, const std::string& name, T& value,
                            const std::string& what, uint64_t least,
                            uint64_t most = std::numeric_limits<T>::max(),
                            const std::string& note = {},
                            const std::string& more = {}) {
  return app
      .add_option(name, value, WholeNumberHelp(what, least, most, note, more))
      ->type_name("N")
      ->check(WholeNumber(least, most, note));
}

}  // namespace swftext

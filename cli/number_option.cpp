// number_option.cpp: the check of a whole-number option and its words.
#include "cli/number_option.h"

#include <charconv>
#include <limits>

namespace swftext {

namespace {

// A bound no user means: the type's own limit.
bool Unbounded(uint64_t most) {
  // Either limit counts, whatever the option's type. This changes only the wording: WholeNumber
  // still refuses a value above most.
  return most == std::numeric_limits<uint32_t>::max() ||
         most == std::numeric_limits<uint64_t>::max();
}

}  // namespace

CLI::Validator WholeNumber(uint64_t least, uint64_t most,
                           const std::string& note) {
  std::string takes = "must be a whole number";
  takes += Unbounded(most) ? ", " + std::to_string(least) + " or more"
                           : " from " + std::to_string(least) + " to " +
                                 std::to_string(most);
  if (!note.empty()) takes += " (" + note + ")";
  // No description: the help says the bounds in words (WholeNumberHelp).
  return CLI::Validator(
      [least, most, takes](std::string& input) -> std::string {
        uint64_t value = 0;
        const char* first = input.data();
        const char* last = input.data() + input.size();
        const auto [end, error] = std::from_chars(first, last, value);
        // For a number too big for 64 bits, from_chars still moves end past its last digit, so it
        // passes here and is told the upper bound below. An empty input, a sign, a space or a
        // trailing letter fails.
        const bool digits = first != last && end == last &&
                            (error == std::errc() ||
                             error == std::errc::result_out_of_range);
        // On overflow value stays 0, so the error has to be tested as well as the bound.
        if (digits && (error != std::errc() || value > most)) {
          return "must be at most " + std::to_string(most) + ", not '" +
                 input + "'";
        }
        if (!digits || value < least) return takes + ", not '" + input + "'";
        // "010" goes on as "10", and "000" as "0".
        input = std::to_string(value);
        return {};
      },
      std::string());
}

std::string WholeNumberHelp(const std::string& what, uint64_t least,
                            uint64_t most, const std::string& note,
                            const std::string& more) {
  std::string words;
  if (!Unbounded(most)) {
    words = std::to_string(least) + " to " + std::to_string(most);
  } else if (least > 0) {
    // With least 0 and no real upper bound, words stays empty, and without note or more the help
    // is what alone.
    words = std::to_string(least) + " or more";
  }
  for (const std::string& part : {note, more}) {
    if (part.empty()) continue;
    if (!words.empty()) words += "; ";
    words += part;
  }
  if (words.empty()) return what;
  // The closing parenthesis is dropped and put back after the added words, so "Wait (seconds)"
  // with 1 to 9 gives "Wait (seconds; 1 to 9)".
  if (what.ends_with(')')) {
    return what.substr(0, what.size() - 1) + "; " + words + ")";
  }
  return what + " (" + words + ")";
}

}  // namespace swftext

// case_name.h: readable names for the cases of parameterised tests.
//
// GoogleTest names a case by its index unless told otherwise, and CTest
// then shows the bytes of the parameter; a name made of the case's own
// description stays the same from build to build and says what failed.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace kxtest {

// "cut into the header" -> "CutIntoTheHeader": letters and digits only, as
// GoogleTest requires, each word capitalised.
inline std::string CaseName(std::string_view what) {
  std::string name;
  bool wordStart = true;
  for (const char c : what) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) == 0) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
    wordStart = false;
  }
  return name.empty() ? "Unnamed" : name;
}

// The name generator for a parameter with a `what` field.
struct NameFromWhat {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return CaseName(info.param.what);
  }
};

}  // namespace kxtest

// header_fields.h: "Name: value" lines, as WARC records and HTTP messages
// both carry them.
//
// Names are matched in any case. A line that begins with a space or a tab
// continues the value before it. Lines may end in CR LF or LF alone (old
// crawlers wrote both).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxarchive {

// The longest record header line read whole (a WARC field, an ARC
// record's line), its line end included.
inline constexpr size_t kMaxHeaderLine = size_t{64} << 10;

class HeaderFields {
 public:
  // Adds one line (its end of line taken off); false when it is neither a
  // field nor a continuation.
  bool AddLine(std::string_view line);
  // The first value of name, or nothing.
  const std::string* Find(std::string_view name) const;
  std::string Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& all() const {
    return fields_;
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Whether a and b are equal in ASCII case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// The line without its CR LF or LF.
std::string_view WithoutLineEnd(std::string_view line);
std::string_view Trim(std::string_view text);
// A decimal number of at most 19 digits, nothing else; false otherwise.
bool ParseDecimal(std::string_view text, uint64_t* value);

}  // namespace kxarchive

// request_options.cpp: the allow-list of option headers.
#include "server/request_options.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

#include "text/code_page_names.h"
#include "text/extension_list.h"

namespace swftext::serve {

namespace {

// Reads a request's option headers into a RequestOptions. ParseRequestOptions starts from the
// server's defaults, asks the lookup for one header after another and overwrites a field only when
// its header is present. The first header that fails ends the parse with a reason in *error, so a
// caller never receives partly applied options.
bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  // from_chars takes no sign or leading space for an unsigned type and stops at the first
  // character that is no digit. Comparing end with the end of the text therefore refuses "12x",
  // and a number past 64 bits comes back as an error.
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<RequestOptions> ParseRequestOptions(const HeaderLookup& header,
                                                  const Limits& limits,
                                                  uint32_t defaultExtensions,
                                                  std::string* error) {
  RequestOptions options;
  options.timeoutMillis = limits.timeoutMillis;
  options.extensions = defaultExtensions;
  if (const auto timeout = header("X-Tika-Timeout-Millis")) {
    const std::optional<uint64_t> millis = ParseNumber(*timeout);
    if (!millis || *millis == 0) {
      *error = "X-Tika-Timeout-Millis is not a positive number";
      return std::nullopt;
    }
    // The minimum is taken in 64 bits before the cast. Narrowing first would turn 4294967297 into
    // 1; this way it becomes the maximum, as 600000 becomes 300000 with the default limits.
    options.timeoutMillis = static_cast<uint32_t>(
        std::min<uint64_t>(*millis, limits.maxTimeoutMillis));
  }
  if (const auto names = header("X-Kx-Extensions")) {
    std::string why;
    const std::optional<uint32_t> bits =
        ParseExtensionList(std::string(*names), &why);
    if (!bits) {
      *error = "X-Kx-Extensions: " + why;
      return std::nullopt;
    }
    options.extensions = *bits;
  }
  if (const auto targets = header("X-Kx-Link-Targets")) {
    // The comparison is exact, so "On" is refused like any other unknown word.
    if (*targets == "on" || *targets == "true" || *targets == "1") {
      options.linkTargets = true;
    } else if (*targets == "off" || *targets == "false" || *targets == "0") {
      options.linkTargets = false;
    } else {
      *error = "X-Kx-Link-Targets is on or off";
      return std::nullopt;
    }
  }
  if (const auto scripts = header("X-Kx-Script-Text")) {
    if (*scripts == "on" || *scripts == "true" || *scripts == "1") {
      options.scriptText = true;
    } else if (*scripts == "off" || *scripts == "false" || *scripts == "0") {
      options.scriptText = false;
    } else {
      *error = "X-Kx-Script-Text is on or off";
      return std::nullopt;
    }
  }
  if (const auto page = header("X-Kx-Code-Page")) {
    std::string why;
    const std::optional<uint32_t> number =
        ParseCodePageOption(*page, &why);
    if (!number) {
      *error = "X-Kx-Code-Page: " + why;
      return std::nullopt;
    }
    options.codePage = *number;
  }
  // Not checked like the others: an Accept header without the JSON type just leaves acceptJson
  // false.
  if (const auto accept = header("Accept")) {
    options.acceptJson = ContainsNoCase(*accept, "application/json");
  }
  return options;
}

}  // namespace swftext::serve

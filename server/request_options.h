// request_options.h: what a client may ask of a reading, from its headers.
//
// A short allow-list, each header checked: one that is malformed or out of
// range is refused (400), never ignored, so that a client never believes an
// option took effect that did not. X-Tika-Timeout-Millis is held to the
// server's maximum, as Tika does.
//
//   X-Tika-Timeout-Millis  the reading's deadline, a positive number
//   X-Kx-Extensions        the filter's extensions (names, all, none)
//   X-Kx-Link-Targets      on or off
//   X-Kx-Script-Text       on or off: the strings the movie's scripts show
//   X-Kx-Code-Page         the code page of text before Flash 6 (as
//                          swftext --code-page: a number, a name, auto)
//   Accept                 application/json on PUT /tika
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/limits.h"

namespace swftext::serve {

struct RequestOptions {
  uint32_t timeoutMillis = 0;
  uint32_t extensions = 0;
  bool linkTargets = true;
  bool scriptText = false;
  uint32_t codePage = 0;  // 0: the movie's own, as --code-page auto
  bool acceptJson = false;
};

// A header's value by its name, or nothing when the request has none.
using HeaderLookup =
    std::function<std::optional<std::string_view>(const char* name)>;

// The options, from the server's defaults and the headers; nothing, with
// the reason in *error, when a header is malformed or out of range.
std::optional<RequestOptions> ParseRequestOptions(const HeaderLookup& header,
                                                  const Limits& limits,
                                                  uint32_t defaultExtensions,
                                                  std::string* error);

// A decimal number and nothing else (Content-Length, the timeout).
std::optional<uint64_t> ParseNumber(std::string_view text);

}  // namespace swftext::serve

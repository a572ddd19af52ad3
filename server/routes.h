// routes.h: which endpoint a request names.
//
// Tika's subset:  PUT /tika (text; JSON with Accept: application/json),
//                 PUT /rmeta, PUT /rmeta/text, GET /tika, GET /version
// Our own:        PUT /text (swftext --json), PUT /archive (swftext
//                 --jsonl of a WARC/ARC body), GET /health, GET /metrics
// The path alone decides (a query string is ignored); nothing in it names
// a file or an address, and none is ever opened for a client.
#pragma once

#include <string_view>

namespace swftext::serve {

enum class Endpoint {
  TikaPut,
  Rmeta,
  RmetaText,
  TikaGreeting,
  Version,
  Text,
  Archive,
  Health,
  Metrics,
  Unknown,
};

struct Route {
  Endpoint endpoint = Endpoint::Unknown;
  bool methodAllowed = false;  // false: 405 (with Allow)
  const char* allow = "";      // the method the path takes
};

Route FindRoute(std::string_view method, std::string_view path);
// The endpoint's name in logs and metrics ("/tika", "other").
const char* EndpointName(Endpoint endpoint);
// Whether it reads a body in a worker.
bool ReadsBody(Endpoint endpoint);

}  // namespace swftext::serve

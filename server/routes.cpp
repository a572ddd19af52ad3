// routes.cpp: a table of paths.
#include "server/routes.h"

#include <array>

namespace swftext::serve {

namespace {

// Maps a request's method and path to an endpoint through one constant table, and answers two
// questions about an endpoint: its label and whether it takes a body. A new endpoint needs a row
// in the table and a case in both switches.
struct Entry {
  const char* method;
  std::string_view path;
  Endpoint endpoint;
};

// GET /tika and PUT /tika share the path: the method picks.
constexpr std::array<Entry, 9> kRoutes = {{
    {"PUT", "/tika", Endpoint::TikaPut},
    {"GET", "/tika", Endpoint::TikaGreeting},
    {"PUT", "/rmeta", Endpoint::Rmeta},
    {"PUT", "/rmeta/text", Endpoint::RmetaText},
    {"GET", "/version", Endpoint::Version},
    {"PUT", "/text", Endpoint::Text},
    {"PUT", "/archive", Endpoint::Archive},
    {"GET", "/health", Endpoint::Health},
    {"GET", "/metrics", Endpoint::Metrics},
}};

}  // namespace

// Paths match exactly once the query is cut off, so "/tika/" is unknown. An unmatched path returns
// the default Route: Unknown, not allowed, and an empty allow.
Route FindRoute(std::string_view method, std::string_view path) {
  if (const size_t query = path.find('?'); query != std::string_view::npos) {
    path = path.substr(0, query);
  }
  // HEAD is GET without the body, which the HTTP library leaves out.
  const std::string_view asked = method == "HEAD" ? "GET" : method;
  Route route;
  for (const Entry& entry : kRoutes) {
    if (entry.path != path) continue;
    if (entry.method == asked) return {entry.endpoint, true, entry.method};
    // The path matches but the method does not, so the search goes on for another row with this
    // path. DELETE /tika sets allow to "PUT" at the first row and "GET, PUT" at the second; DELETE
    // /health ends with "GET".
    route.endpoint = entry.endpoint;
    route.allow = route.allow[0] == '\0' ? entry.method : "GET, PUT";
  }
  return route;
}

// Unknown paths share one name, so clients cannot add new names by asking for made-up paths.
const char* EndpointName(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::TikaPut:
    case Endpoint::TikaGreeting:
      return "/tika";
    case Endpoint::Rmeta:
      return "/rmeta";
    case Endpoint::RmetaText:
      return "/rmeta/text";
    case Endpoint::Version:
      return "/version";
    case Endpoint::Text:
      return "/text";
    case Endpoint::Archive:
      return "/archive";
    case Endpoint::Health:
      return "/health";
    case Endpoint::Metrics:
      return "/metrics";
    case Endpoint::Unknown:
      break;
  }
  return "other";
}

bool ReadsBody(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::TikaPut:
    case Endpoint::Rmeta:
    case Endpoint::RmetaText:
    case Endpoint::Text:
    case Endpoint::Archive:
      return true;
    case Endpoint::TikaGreeting:
    case Endpoint::Version:
    case Endpoint::Health:
    case Endpoint::Metrics:
    case Endpoint::Unknown:
      break;
  }
  return false;
}

}  // namespace swftext::serve

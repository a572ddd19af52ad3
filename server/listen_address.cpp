// listen_address.cpp: host and port, IPv4 or IPv6, numeric only.
#include "server/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace swftext::serve {

// Turns the text of a listen option into a host and port, and those into a socket address or a
// URL. ParseListenAddress splits the text, checks the port, then has ToSocketAddress fill a
// scratch storage just to test the host; *address is written only once both parts have passed, so
// a failure leaves the caller's value alone.
bool ParseListenAddress(const std::string& text, ListenAddress* address,
                        std::string* error) {
  std::string host = "127.0.0.1";
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) {
      *error = "an IPv6 address goes as [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    // Steps over both characters of the "]:" found above: in "[::1]:9998" it is at index 4, so the
    // host is the 3 characters from index 1 and the port starts at index 6.
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    if (colon > 0) host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // Wider than the 16-bit port field, so that 65536 parses as itself and fails the range check
  // instead of wrapping to 0.
  unsigned number = 0;
  const auto [end, failed] =
      std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || failed != std::errc() ||
      end != port.data() + port.size() || number > 65535) {
    *error = "the port must be a whole number from 0 to 65535, not '" +
             port + "'";
    return false;
  }
  ListenAddress parsed{host, static_cast<uint16_t>(number)};
  sockaddr_storage storage{};
  bool six = false;
  if (!ToSocketAddress(parsed, &storage, &six)) {
    *error = "not a numeric IP address: '" + host + "'";
    return false;
  }
  *address = parsed;
  return true;
}

bool ToSocketAddress(const ListenAddress& address, sockaddr_storage* out,
                     bool* six) {
  // Clears the fields not set below, such as the IPv6 scope.
  std::memset(out, 0, sizeof *out);
  auto* four = reinterpret_cast<sockaddr_in*>(out);
  if (inet_pton(AF_INET, address.host.c_str(), &four->sin_addr) == 1) {
    four->sin_family = AF_INET;
    four->sin_port = htons(address.port);
    *six = false;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
  if (inet_pton(AF_INET6, address.host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(address.port);
    *six = true;
    return true;
  }
  return false;
}

std::string ListenUrl(const ListenAddress& address, uint16_t port) {
  const bool six = address.host.find(':') != std::string::npos;
  return "http://" + (six ? "[" + address.host + "]" : address.host) + ":" +
         std::to_string(port);
}

}  // namespace swftext::serve

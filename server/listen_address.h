// listen_address.h: where the server listens, from --listen.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace swftext::serve {

struct ListenAddress {
  std::string host = "127.0.0.1";
  uint16_t port = 9998;
};

// "127.0.0.1:9998", ":9998" and "9998" (on 127.0.0.1), "[::1]:9998";
// numeric addresses only (nothing is looked up). False with the reason.
bool ParseListenAddress(const std::string& text, ListenAddress* address,
                        std::string* error);

// The socket address of it; false when the host is not a numeric address.
bool ToSocketAddress(const ListenAddress& address, sockaddr_storage* out,
                     bool* six);

// "http://127.0.0.1:9998", "http://[::1]:9998".
std::string ListenUrl(const ListenAddress& address, uint16_t port);

}  // namespace swftext::serve

// worker_protocol.cpp: messages with descriptors, over a seqpacket socket.
#include "server/worker_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace swftext::serve {

// Passes whole messages, with up to two open descriptors attached, between the server and its
// workers. SendMessage puts the text and the descriptors into one sendmsg call, and ReceiveMessage
// unpacks both from one recvmsg call. The receiver gets its own copies of the descriptors and must
// close them, while the sender's stay open.
bool SendMessage(int socket, const std::string& message, int first,
                 int second) {
  iovec data{const_cast<char*>(message.data()), message.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  int descriptors[2] = {first, second};
  const size_t count = (first >= 0 ? 1 : 0) + (second >= 0 ? 1 : 0);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof descriptors)] = {};
  if (count > 0) {
    // A lone second descriptor moves to the front, so (-1, 7) arrives as first, with second at -1.
    if (first < 0) descriptors[0] = second;
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* part = CMSG_FIRSTHDR(&header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(part), descriptors, count * sizeof(int));
  }
  for (;;) {
    const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<size_t>(sent) == message.size();
    if (errno != EINTR) return false;
  }
}

std::optional<Received> ReceiveMessage(int socket) {
  std::vector<char> buffer(kMaxMessageBytes + 1);
  iovec data{buffer.data(), buffer.size()};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  do {
    // The flag keeps received descriptors from leaking into processes started later.
    got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  Received received;
  for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr;
       part = CMSG_NXTHDR(&header, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) {
      continue;
    }
    const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    int descriptors[2] = {-1, -1};
    std::memcpy(descriptors, CMSG_DATA(part),
                std::min<size_t>(count, 2) * sizeof(int));
    received.first = descriptors[0];
    received.second = descriptors[1];
  }
  // Zero bytes is taken as the end of the socket, and a message or descriptor list that was cut
  // short is refused whole. Descriptors that did arrive are already open here, so they are closed
  // before returning nothing.
  if (got <= 0 || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (received.first >= 0) ::close(received.first);
    if (received.second >= 0) ::close(received.second);
    return std::nullopt;
  }
  received.message.assign(buffer.data(), static_cast<size_t>(got));
  return received;
}

}  // namespace swftext::serve

#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace crvn::test {

// A TCP connection attempt from a source address that does not wait for the
// handshake, and what became of it.
class ConnectionAttempt {
 public:
  ConnectionAttempt(const std::string& source, const std::string& destination, uint16_t port)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &address.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(port);
    inet_pton(AF_INET, destination.c_str(), &address.sin_addr);
    connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~ConnectionAttempt() { close(fd_); }
  ConnectionAttempt(const ConnectionAttempt&) = delete;
  ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

  // Whether its first packet went unanswered: it still waits for the handshake.
  bool unanswered() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_SYN_SENT;
  }

 private:
  int fd_;
};

}  // namespace crvn::test

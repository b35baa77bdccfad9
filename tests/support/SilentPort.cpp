#include "tests/support/SilentPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace crvn::test {

SilentPort::SilentPort(const std::string& address, uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  const int on = 1;
  listening_ = fd_ >= 0 && inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1 &&
               setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
               bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 64) == 0;
}

SilentPort::~SilentPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace crvn::test

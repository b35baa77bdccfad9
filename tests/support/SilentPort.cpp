#include "tests/support/SilentPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
  if (taken_ >= 0) close(taken_);
  if (fd_ >= 0) close(fd_);
}

uint16_t SilentPort::port() const {
  sockaddr_in at{};
  socklen_t length = sizeof at;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) return 0;
  return ntohs(at.sin_port);
}

bool SilentPort::takeConnection(std::chrono::milliseconds wait) {
  pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
  if (!listening_ || poll(&waiting, 1, static_cast<int>(wait.count())) != 1) return false;
  if (taken_ >= 0) close(taken_);
  taken_ = accept(fd_, nullptr, nullptr);
  return taken_ >= 0;
}

void SilentPort::answer(std::string_view reply) {
  if (taken_ < 0) return;
  // The other end may have gone: a failed write is what the test expects then.
  [[maybe_unused]] const ssize_t written = send(taken_, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace crvn::test

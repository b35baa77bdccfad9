#include "tests/support/FreePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace crvn::test {

namespace {
int listenOn(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

uint16_t freePortRange(size_t count) {
  std::mt19937 random(std::random_device{}());
  // Below the kernel's ephemeral range (32768 up): a port taken from there
  // can meet the local end of another test's outgoing connection, or a
  // probe that connects to itself.
  std::uniform_int_distribution<int> base(20000, 32000);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto first = uint16_t(base(random));
    PortBlocker probe(first, count);
    if (probe.ok()) return first;
  }
  return 0;
}

PortBlocker::PortBlocker(uint16_t first, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int fd = listenOn(uint16_t(first + i));
    if (fd < 0) {
      ok_ = false;
      return;
    }
    fds_.push_back(fd);
  }
}

PortBlocker::~PortBlocker() {
  for (int fd : fds_) close(fd);
}

}  // namespace crvn::test

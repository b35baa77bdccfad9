#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crvn::test {

// The kernel's TCP sockets (IPv4) in the calling thread's network namespace
// to one remote address and port, as /proc lists them: what a closed
// connection still holds for its peer, whose process no longer has it.
struct KernelTcpSocket {
  std::string remoteAddress;  // dotted decimal
  uint16_t localPort = 0;
  int state = 0;         // the kernel's TCP state number (1 established, 4 FIN-WAIT-1 ...)
  size_t sendQueue = 0;  // bytes not yet acknowledged by the peer
};
std::vector<KernelTcpSocket> kernelTcpSocketsTo(const std::string& address, uint16_t port);
// Those to that port at any address.
std::vector<KernelTcpSocket> kernelTcpSocketsToPort(uint16_t port);

}  // namespace crvn::test

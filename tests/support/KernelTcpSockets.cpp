#include "tests/support/KernelTcpSockets.h"

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace crvn::test {

namespace {

// The sockets whose remote end, as the table writes it, ends with `wanted`.
std::vector<KernelTcpSocket> kernelTcpSocketsWhosePeerEndsWith(const std::string& wanted) {
  std::vector<KernelTcpSocket> found;
  std::ifstream table("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues;
    if (!(fields >> slot >> local >> peer >> state >> queues) || !peer.ends_with(wanted)) continue;
    KernelTcpSocket entry;
    in_addr remote{};
    remote.s_addr = static_cast<in_addr_t>(std::stoul(peer.substr(0, peer.find(':')), nullptr, 16));
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &remote, text, sizeof text)) entry.remoteAddress = text;
    entry.localPort = static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    entry.state = static_cast<int>(std::stoul(state, nullptr, 16));
    entry.sendQueue = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    found.push_back(entry);
  }
  return found;
}

}  // namespace

std::vector<KernelTcpSocket> kernelTcpSocketsTo(const std::string& address, uint16_t port) {
  in_addr remote{};
  if (inet_pton(AF_INET, address.c_str(), &remote) != 1) return {};
  // The table writes an address as its 32 bits in host order, then the port.
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%08X:%04X", remote.s_addr, port);
  return kernelTcpSocketsWhosePeerEndsWith(wanted);
}

std::vector<KernelTcpSocket> kernelTcpSocketsToPort(uint16_t port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  return kernelTcpSocketsWhosePeerEndsWith(wanted);
}

}  // namespace crvn::test

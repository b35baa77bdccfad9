#include "tests/support/KernelTcpSockets.h"

#include <arpa/inet.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace crvn::test {

std::vector<KernelTcpSocket> kernelTcpSocketsTo(const std::string& address, uint16_t port) {
  in_addr remote{};
  if (inet_pton(AF_INET, address.c_str(), &remote) != 1) return {};
  // The table writes an address as its 32 bits in host order, then the port.
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%08X:%04X", remote.s_addr, port);
  std::vector<KernelTcpSocket> found;
  std::ifstream table("/proc/thread-self/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues;
    if (!(fields >> slot >> local >> peer >> state >> queues) || peer != wanted) continue;
    KernelTcpSocket entry;
    entry.localPort = static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    entry.state = static_cast<int>(std::stoul(state, nullptr, 16));
    entry.sendQueue = std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
    found.push_back(entry);
  }
  return found;
}

}  // namespace crvn::test

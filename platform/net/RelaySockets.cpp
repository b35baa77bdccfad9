#include "platform/net/RelaySockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

namespace crvn {

namespace {

std::mutex& listMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<int>& openSockets() {
  static std::set<int>* sockets = new std::set<int>;  // used by transfer threads until exit
  return *sockets;
}

bool isLocalIPv4(uint32_t hostOrder) { return (hostOrder >> 24) == 127 || (hostOrder >> 24) == 0; }

// The IPv4 address of an IPv4 or IPv4-mapped IPv6 socket address.
bool ipv4Of(const sockaddr* address, uint32_t& hostOrder) {
  if (address->sa_family == AF_INET) {
    hostOrder = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&v6)) return false;
    uint32_t mapped = 0;
    std::memcpy(&mapped, &v6.s6_addr[12], sizeof mapped);
    hostOrder = ntohl(mapped);
    return true;
  }
  return false;
}

}  // namespace

bool RelaySockets::isLocalTarget(const sockaddr* address) {
  if (!address) return true;
  uint32_t v4 = 0;
  if (ipv4Of(address, v4)) return isLocalIPv4(v4);
  if (address->sa_family != AF_INET6) return true;  // only IP is fetched from
  const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6);
}

int RelaySockets::open(int family, int type, int protocol) {
  std::lock_guard lock(listMutex());
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd >= 0) openSockets().insert(fd);
  return fd;
}

// Under the lock, so that a lookup never reads a number that was reused.
void RelaySockets::close(int fd) {
  std::lock_guard lock(listMutex());
  openSockets().erase(fd);
  ::close(fd);
}

bool RelaySockets::isRelaySocketEnd(const std::string& address, uint16_t port) {
  sockaddr_storage wanted{};
  auto* wanted4 = reinterpret_cast<sockaddr_in*>(&wanted);
  auto* wanted6 = reinterpret_cast<sockaddr_in6*>(&wanted);
  if (inet_pton(AF_INET, address.c_str(), &wanted4->sin_addr) == 1) {
    wanted.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, address.c_str(), &wanted6->sin6_addr) == 1) {
    wanted.ss_family = AF_INET6;
  } else {
    return false;
  }
  uint32_t wantedV4 = 0;
  const bool wantedIsV4 = ipv4Of(reinterpret_cast<const sockaddr*>(&wanted), wantedV4);

  std::lock_guard lock(listMutex());
  for (const int fd : openSockets()) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    const auto* localAddress = reinterpret_cast<const sockaddr*>(&local);
    uint16_t localPort = 0;
    if (local.ss_family == AF_INET)
      localPort = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
    else if (local.ss_family == AF_INET6)
      localPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
    else
      continue;
    if (localPort != port) continue;
    uint32_t localV4 = 0;
    if (ipv4Of(localAddress, localV4)) {
      if (wantedIsV4 && localV4 == wantedV4) return true;
    } else if (wanted.ss_family == AF_INET6 &&
               std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr, &wanted6->sin6_addr,
                           sizeof(in6_addr)) == 0) {
      return true;
    }
  }
  return false;
}

size_t RelaySockets::count() {
  std::lock_guard lock(listMutex());
  return openSockets().size();
}

}  // namespace crvn

#include "platform/net/LocalSubnets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>

#include "platform/net/Interfaces.h"

namespace crvn {

std::optional<uint32_t> parseIPv4(std::string_view dotted) {
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (dotted.empty() || dotted.front() != '.') return std::nullopt;
      dotted.remove_prefix(1);
    }
    if (dotted.empty() || dotted.front() < '0' || dotted.front() > '9') return std::nullopt;
    unsigned number = 0;
    auto [end, error] =
        std::from_chars(dotted.data(), dotted.data() + std::min<size_t>(dotted.size(), 3), number);
    if (error != std::errc() || number > 255) return std::nullopt;
    dotted.remove_prefix(static_cast<size_t>(end - dotted.data()));
    value = (value << 8) | number;
  }
  if (!dotted.empty()) return std::nullopt;
  return value;
}

std::vector<LocalSubnet> listLocalSubnets() {
  std::vector<LocalSubnet> subnets;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return subnets;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_netmask || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    const auto* netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
    subnets.push_back({ntohl(address->sin_addr.s_addr), ntohl(netmask->sin_addr.s_addr)});
  }
  freeifaddrs(list);
  return subnets;
}

bool isOnLocalSubnet(std::string_view ipv4, const std::vector<LocalSubnet>& subnets) {
  const auto address = parseIPv4(ipv4);
  if (!address) return false;
  const uint32_t first = *address >> 24;
  if (first == 0 || first == 127 || first >= 224) return false;
  for (const LocalSubnet& subnet : subnets) {
    if (subnet.netmask == 0) continue;  // a default-route-wide mask is no local network
    if ((*address & subnet.netmask) != (subnet.address & subnet.netmask)) continue;
    const uint32_t hostPart = *address & ~subnet.netmask;
    if (subnet.netmask != 0xFFFFFFFFu && subnet.netmask != 0xFFFFFFFEu &&
        (hostPart == 0 || hostPart == ~subnet.netmask))
      continue;
    return true;
  }
  return false;
}

bool isOnLocalNetwork(std::string_view ipv4) { return isOnLocalSubnet(ipv4, listLocalSubnets()); }

bool isOtherHostOnLocalNetwork(std::string_view ipv4) {
  if (!isOnLocalNetwork(ipv4)) return false;
  const auto own = listIPv4Interfaces();
  return std::none_of(own.begin(), own.end(),
                      [&](const InterfaceAddress& entry) { return entry.ipv4 == ipv4; });
}

}  // namespace crvn

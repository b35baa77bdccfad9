#include "platform/net/Interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace crvn {

namespace {

// The bridge driver reports its name through ethtool. Asked through a socket
// of the calling thread's namespace, unlike /sys/class/net/<if>/bridge, which
// shows the namespace sysfs was mounted in.
bool isBridgeDevice(int socketFd, const std::string& name) {
  if (socketFd < 0 || name.size() >= IFNAMSIZ) return false;
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  request.ifr_data = reinterpret_cast<char*>(&info);
  if (ioctl(socketFd, SIOCETHTOOL, &request) != 0) return false;
  return std::strncmp(info.driver, "bridge", sizeof(info.driver)) == 0;
}

// sysfs shows the namespace it was mounted in, which is the program's own
// unless it moved threads elsewhere.
bool isWirelessDevice(const std::string& name) {
  const std::filesystem::path device = std::filesystem::path("/sys/class/net") / name;
  std::error_code ignored;
  return std::filesystem::exists(device / "wireless", ignored) ||
         std::filesystem::exists(device / "phy80211", ignored);
}

bool hasVirtualBridgeName(const std::string& name) {
  return name.starts_with("docker") || name.starts_with("virbr") || name.starts_with("br-");
}

// Everything but the address itself. The interface of the default route
// may be a bridge (a host whose LAN port is enslaved to a bridge for virtual
// machines or containers); other bridges are the private networks of those.
bool isCandidateInterface(const InterfaceAddress& entry, bool carriesDefaultRoute) {
  if (!entry.isUp || entry.isLoopback || entry.isPointToPoint) return false;
  return carriesDefaultRoute || (!entry.isBridge && !hasVirtualBridgeName(entry.name));
}

std::optional<in_addr_t> parseIPv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool isLinkLocal(in_addr_t hostOrder) { return (hostOrder & 0xFFFF0000u) == 0xA9FE0000u; }

std::vector<InterfaceAddress> readIPv4Interfaces(bool withKinds) {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return result;
  const int probe = withKinds ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
  std::map<std::string, std::pair<bool, bool>> kinds;  // name -> bridge, wireless
  for (const ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !item->ifa_name) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) continue;
    InterfaceAddress entry;
    entry.name = item->ifa_name;
    entry.ipv4 = text;
    entry.flags = item->ifa_flags;
    entry.isLoopback = item->ifa_flags & IFF_LOOPBACK;
    entry.isPointToPoint = item->ifa_flags & IFF_POINTOPOINT;
    entry.isUp = item->ifa_flags & IFF_UP;
    if (item->ifa_netmask && item->ifa_netmask->sa_family == AF_INET)
      entry.prefixLength = unsigned(__builtin_popcount(
          reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr));
    if (!withKinds) {
      result.push_back(std::move(entry));
      continue;
    }
    auto kind = kinds.find(entry.name);
    if (kind == kinds.end())
      kind =
          kinds
              .emplace(entry.name, std::pair{isBridgeDevice(probe, entry.name), isWirelessDevice(entry.name)})
              .first;
    entry.isBridge = kind->second.first;
    entry.isWireless = kind->second.second;
    result.push_back(std::move(entry));
  }
  if (probe >= 0) close(probe);
  freeifaddrs(list);
  return result;
}

}  // namespace

std::vector<InterfaceAddress> listIPv4Interfaces() { return readIPv4Interfaces(true); }

std::vector<InterfaceAddress> listIPv4Addresses() { return readIPv4Interfaces(false); }

std::optional<std::string> defaultRouteInterface() {
  // /proc/net follows the thread-group leader; thread-self follows this thread.
  std::ifstream table("/proc/thread-self/net/route");
  if (!table) table.open("/proc/net/route");
  std::string line;
  if (!std::getline(table, line)) return std::nullopt;  // column headings
  std::optional<std::string> best;
  unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, mask;
    unsigned flags = 0, references = 0, uses = 0;
    unsigned long metric = 0;
    fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> uses >>
        metric >> mask;
    if (!fields || destination != "00000000" || mask != "00000000") continue;
    if (!(flags & RTF_UP) || (flags & RTF_REJECT)) continue;
    if (!best || metric < bestMetric) {
      best = name;
      bestMetric = metric;
    }
  }
  return best;
}

std::optional<LocalAddressChoice> chooseLocalNetworkAddress(
    const std::vector<InterfaceAddress>& interfaces, const std::optional<std::string>& defaultInterface,
    std::vector<InterfaceAddress>* skippedLinkLocal) {
  auto scan = [&](auto&& inScope) -> std::optional<LocalAddressChoice> {
    for (const InterfaceAddress& entry : interfaces) {
      if (!inScope(entry) || !isCandidateInterface(entry, defaultInterface && entry.name == *defaultInterface))
        continue;
      const auto address = parseIPv4(entry.ipv4);
      if (!address || *address == INADDR_ANY) continue;
      if (isLinkLocal(*address)) {
        if (skippedLinkLocal) skippedLinkLocal->push_back(entry);
        continue;
      }
      return LocalAddressChoice{entry.name, entry.ipv4, entry.isWireless};
    }
    return std::nullopt;
  };
  if (defaultInterface) {
    if (auto choice = scan([&](const InterfaceAddress& entry) { return entry.name == *defaultInterface; }))
      return choice;
    // Already examined above.
    return scan([&](const InterfaceAddress& entry) { return entry.name != *defaultInterface; });
  }
  return scan([](const InterfaceAddress&) { return true; });
}

std::optional<LocalAddressChoice> findLocalNetworkAddress(std::vector<InterfaceAddress>* skippedLinkLocal) {
  return chooseLocalNetworkAddress(listIPv4Interfaces(), defaultRouteInterface(), skippedLinkLocal);
}

}  // namespace crvn

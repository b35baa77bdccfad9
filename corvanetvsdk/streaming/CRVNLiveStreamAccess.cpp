#include "corvanetvsdk/streaming/CRVNLiveStreamAccess.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace crvn {

namespace {

// Host byte order; none for anything but a dotted quad. An IPv4-mapped IPv6
// text ("::ffff:10.0.0.2") gives its IPv4 address.
std::optional<uint32_t> ipv4(std::string_view text) {
  constexpr std::string_view kMapped = "::ffff:";
  if (text.substr(0, kMapped.size()) == kMapped) text.remove_prefix(kMapped.size());
  in_addr address{};
  if (inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

bool isLoopback(const std::string& peer) {
  if (peer == "::1") return true;
  const auto address = ipv4(peer);
  return address && (*address >> 24) == 127;
}

}  // namespace

bool CRVNLiveStreamAccess::mayRequest(const std::string& peer,
                                      const std::optional<std::vector<std::string>>& currentDevice,
                                      const std::function<std::vector<InterfaceAddress>()>& interfaces) {
  if (isLoopback(peer)) return true;
  const auto address = ipv4(peer);
  if (currentDevice &&
      std::any_of(currentDevice->begin(), currentDevice->end(), [&](const std::string& device) {
        const auto known = ipv4(device);
        return device == peer || (known && address && *known == *address);
      }))
    return true;
  const auto local = interfaces ? interfaces() : std::vector<InterfaceAddress>{};
  if (isThisComputer(peer, local)) return true;
  if (!currentDevice || !currentDevice->empty() || !address) return false;
  return std::any_of(local.begin(), local.end(), [&](const InterfaceAddress& entry) {
    const auto own = ipv4(entry.ipv4);
    if (!own || entry.isLoopback || !entry.isUp || entry.prefixLength == 0 || entry.prefixLength > 32)
      return false;
    const uint32_t mask = entry.prefixLength == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> entry.prefixLength);
    return (*own & mask) == (*address & mask);
  });
}

bool CRVNLiveStreamAccess::isThisComputer(const std::string& peer,
                                          const std::vector<InterfaceAddress>& interfaces) {
  if (isLoopback(peer)) return true;
  const auto address = ipv4(peer);
  return address && std::any_of(interfaces.begin(), interfaces.end(),
                                [&](const InterfaceAddress& local) { return ipv4(local.ipv4) == address; });
}

}  // namespace crvn

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crvn {

// One IPv4 subnet of an interface that is up and not loopback.
struct LocalSubnet {
  uint32_t address = 0;  // host byte order
  uint32_t netmask = 0;  // host byte order
};

// The dotted quad as a host-order number; none unless it is exactly four
// decimal parts of 0 to 255.
std::optional<uint32_t> parseIPv4(std::string_view dotted);

// The subnets of the calling thread's network namespace.
std::vector<LocalSubnet> listLocalSubnets();

// True when the address is a unicast address inside one of the subnets:
// never loopback, 0.0.0.0/8, multicast, broadcast, the subnet's own network
// or broadcast address.
bool isOnLocalSubnet(std::string_view ipv4, const std::vector<LocalSubnet>& subnets);
bool isOnLocalNetwork(std::string_view ipv4);

// True when the address is on a local network and is none of the addresses
// of this computer's interfaces (up or down): another host of the LAN.
bool isOtherHostOnLocalNetwork(std::string_view ipv4);

}  // namespace crvn

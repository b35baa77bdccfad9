#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crvn {

// One IPv4 address of one network interface, as getifaddrs lists it.
struct InterfaceAddress {
  std::string name;
  std::string ipv4;    // dotted quad
  unsigned prefixLength = 32;  // of the interface's subnet
  unsigned flags = 0;  // IFF_* as the kernel reports them
  bool isLoopback = false;
  bool isPointToPoint = false;
  bool isUp = false;
  bool isBridge = false;
  bool isWireless = false;
};

struct LocalAddressChoice {
  std::string interface;
  std::string ipv4;
  bool wireless = false;
};

// Every IPv4 address of the calling thread's network namespace, in
// getifaddrs order. Empty when the list cannot be read.
std::vector<InterfaceAddress> listIPv4Interfaces();
// The same without the kind of each interface (isBridge and isWireless stay
// false), which costs a look-up each: for a check made for every request.
std::vector<InterfaceAddress> listIPv4Addresses();

// The interface of the IPv4 default route with the lowest metric in the
// calling thread's network namespace, if there is one.
std::optional<std::string> defaultRouteInterface();

// Picks the address a television on the local network can reach us at.
//
// An address is usable when its interface is up (running or not), is not
// loopback, not point-to-point (a VPN tunnel is not the LAN the TV is on), not
// a bridge and not named like a virtual bridge ("docker*", "virbr*", "br-*")
// unless it carries the default route, and the address is neither 0.0.0.0 nor
// link-local (169.254/16).
//
// When a default route exists and its interface has a usable address, that
// address wins, wired or wireless, whatever else is listed first. When there
// is no default route, or its interface has no usable address (no IPv4 at
// all, only a self-assigned one, or the route goes through a tunnel), the
// first usable address in list order is taken: a LAN without a gateway still
// lets a TV reach us.
//
// Link-local addresses of otherwise usable interfaces that are passed over on
// the way to the choice are appended to skippedLinkLocal, so the caller can
// log them.
std::optional<LocalAddressChoice> chooseLocalNetworkAddress(
    const std::vector<InterfaceAddress>& interfaces, const std::optional<std::string>& defaultInterface,
    std::vector<InterfaceAddress>* skippedLinkLocal = nullptr);

// chooseLocalNetworkAddress() over the calling thread's network namespace.
std::optional<LocalAddressChoice> findLocalNetworkAddress(
    std::vector<InterfaceAddress>* skippedLinkLocal = nullptr);

}  // namespace crvn

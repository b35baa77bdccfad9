#pragma once

#include <string>
#include <vector>

#include "platform/net/Interfaces.h"

namespace crvn {

// Who may pull the live screen stream, the HLS streams (the remote ones this
// computer relays included) and the files played: the current device at the
// addresses its discovery reported, and this computer itself.
// While the device's address is unknown, any peer on a subnet of one of our
// (non-loopback) interfaces. With no current device nothing is played to
// anyone: only this computer, at any of its addresses.
class CRVNLiveStreamAccess {
 public:
  // Every route but the ping and the program's own resources ("/bundle",
  // "/_bundle"): the screen, the HLS streams and the files.
  static bool isLimitedRoute(const std::string& uri);
  static bool allows(const std::string& peer, const std::vector<std::string>& deviceAddresses,
                     const std::vector<InterfaceAddress>& interfaces);
  // Loopback, or an address of one of `interfaces`.
  static bool isThisComputer(const std::string& peer, const std::vector<InterfaceAddress>& interfaces);
};

}  // namespace crvn

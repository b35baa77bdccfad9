#pragma once

#include <string>
#include <vector>

#include "platform/net/Interfaces.h"

namespace crvn {

// Who may pull the live screen stream and the HLS streams, the remote ones
// this computer relays included: the current device at the addresses its
// discovery reported, and this computer itself.
// While the device's address is unknown, any peer on a subnet of one of our
// (non-loopback) interfaces.
class CRVNLiveStreamAccess {
 public:
  // The routes that carry the screen or an HLS stream (own or relayed).
  static bool isLiveStreamRoute(const std::string& uri);
  static bool allows(const std::string& peer, const std::vector<std::string>& deviceAddresses,
                     const std::vector<InterfaceAddress>& interfaces);
};

}  // namespace crvn

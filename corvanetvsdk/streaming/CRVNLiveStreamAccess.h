#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Interfaces.h"

namespace crvn {

// Who may ask the streaming server anything (the live screen stream, the
// HLS streams, the remote ones this computer relays included, the files
// played, the ping and the program's own resources): the current device at
// the addresses its discovery reported, and this computer itself at any of
// its addresses. While the current device's address is unknown, any peer on
// a subnet of one of our (non-loopback) interfaces. With no current device
// nothing is played to anyone: only this computer.
class CRVNLiveStreamAccess {
 public:
  // `currentDevice` holds the current device's addresses, all from one
  // reading of it: none without a current device, empty while its address
  // is unknown. `interfaces` lists this computer's addresses; it is asked
  // only for a peer that is not the current device.
  static bool mayRequest(const std::string& peer,
                         const std::optional<std::vector<std::string>>& currentDevice,
                         const std::function<std::vector<InterfaceAddress>()>& interfaces);
  // Loopback, or an address of one of `interfaces`.
  static bool isThisComputer(const std::string& peer, const std::vector<InterfaceAddress>& interfaces);
};

}  // namespace crvn

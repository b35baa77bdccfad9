#pragma once

#include <string>

namespace crvn {

// What keeps this computer from finding televisions: no local network (only
// loopback), or a search for Cast receivers that cannot run (no system
// message bus, no mDNS daemon). Blocks for a moment: run it off the main queue.
class DeviceDetectionCheck {
 public:
  struct Result {
    bool noLocalNetwork = false;
    // Why the search for Cast receivers cannot run, in words for the user;
    // empty when it can.
    std::string castSearchFailure;
    bool ok() const { return !noLocalNetwork && castSearchFailure.empty(); }
  };

  static Result check();
};

}  // namespace crvn

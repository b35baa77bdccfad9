#pragma once

#include <string>

namespace crvn {

// What the device layer uses of the relay finder (RAZFinder onlyInstance):
// making it opens the relay connection. The base does nothing until the
// finder is installed through CRVNNeighbours.
class CRVNRelayFinder {
 public:
  virtual ~CRVNRelayFinder() = default;
  virtual void connectToDeviceWithSessionID(const std::string& /*sessionID*/) {}
};

}  // namespace crvn

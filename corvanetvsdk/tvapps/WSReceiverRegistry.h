#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// What WSServer asks of the LG registry (LGTVWSFinder) and the Fire TV
// registry (FireTVFinder) when routing status messages. Each registry
// installs itself with WSServer::setReceiverRegistry when it is made.
// Called on the main queue.
class WSReceiverRegistry {
 public:
  virtual ~WSReceiverRegistry() = default;
  virtual std::shared_ptr<CRVNRendererDevice> deviceWithHost(const std::string& /*host*/) { return nullptr; }
  virtual std::shared_ptr<CRVNRendererDevice> deviceWithUUID(const std::string& /*uuid*/) { return nullptr; }
  // LG: the receiver application of a device that was not active spoke
  // (LGTVWSDeviceDidBecomeActive:).
  virtual void deviceDidBecomeActive(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
};

}  // namespace crvn

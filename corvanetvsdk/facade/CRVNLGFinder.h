#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNReceiverAppTV.h"

namespace crvn {

// What the service manager and the facade use of the LG registry
// (LGTVWSFinder onlyInstance). The base knows no television until the
// registry is installed through CRVNNeighbours.
class CRVNLGFinder {
 public:
  virtual ~CRVNLGFinder() = default;
  // Starts the SSDP search for LG televisions.
  virtual void startConnectSDKSearch() {}
  virtual std::shared_ptr<CRVNReceiverAppTV> deviceWithHost(const std::string& /*host*/) { return nullptr; }
  virtual void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void seekMedia(uint64_t /*seconds*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Whether the device is one of its LGTVWSDevice records.
  virtual bool isLGTVWSDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }
  // Clears its rendering device and registers a device that waits for it.
  virtual void playStopped(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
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
  // Tells its television of the device's host to play the URL with that content type.
  virtual void playMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                         const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "LGTVWSF : Cannot find specified LGTVWS device");
  }
  // Remembers the television for which a renderer was just made.
  virtual void initStarted(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // A renderer about to be listed: the LG device of its television, or the renderer itself.
  virtual std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(std::shared_ptr<CRVNRendererDevice> device) {
    return device;
  }
  // Takes every LG device out of the registry and searches anew.
  virtual void resetDeviceList() {}
};

}  // namespace crvn

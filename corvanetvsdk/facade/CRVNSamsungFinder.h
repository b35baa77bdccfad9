#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNReceiverAppTV.h"

namespace crvn {

// What the service manager and the facade use of the Samsung registry
// (SAMSUNGWSFinder onlyInstance; making it starts the support-list
// download). The base knows no television until the registry is installed
// through CRVNNeighbours.
class CRVNSamsungFinder {
 public:
  virtual ~CRVNSamsungFinder() = default;
  // The registry's substitution step: the device to list for a new renderer
  // (the same one, or the Samsung device that stands for it).
  virtual std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      std::shared_ptr<CRVNRendererDevice> device) {
    return device;
  }
  // A renderer left the registry: its Samsung device, of that DLNA uuid at
  // that host, leaves too.
  virtual void WSDeviceRemovedWithDLNAUUID(const std::string& /*uuid*/, const std::string& /*host*/) {}
  // The registry's full refresh: every Samsung device leaves the registry.
  virtual void resetDeviceList() {}
  virtual void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void seekMedia(uint64_t /*seconds*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual std::shared_ptr<CRVNReceiverAppTV> deviceWithDLNAUUID(const std::string& /*uuid*/) {
    return nullptr;
  }
  virtual void installSamsungAppOnDevice(const std::string& /*host*/) {}
  // Tells its television of the device's uuid to play the URL with that content type.
  virtual void playMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                         const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device");
  }
  virtual void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device to STOP");
  }
};

}  // namespace crvn

#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "platform/text/Format.h"

namespace crvn {

// What the device layer uses of the Fire TV finder (FireTVFinder
// onlyInstance). The base knows no Fire TV until the finder is installed
// through CRVNNeighbours.
class CRVNFireTVFinder {
 public:
  virtual ~CRVNFireTVFinder() = default;
  // Tells its Fire TV of the device's uuid to play the URL with that content type.
  virtual void playMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                         const std::shared_ptr<CRVNRendererDevice>& device) {
    CRVNLog(nullptr,
            format("FireTVFinder playMedia on device with uuid %s",
                   CRVNRendererDevice::nullToString(device ? device->uuid() : std::nullopt).c_str()));
    CRVNLog(nullptr, "FTVWS : Cannot find specified FTVWS device");
  }
  // Whether the device is one of its FireTVDevice records.
  virtual bool isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }
  // The device to list in place of a renderer about to be listed: the
  // renderer itself, a Fire TV device that stands for it, or none to drop it.
  virtual std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      const std::shared_ptr<CRVNRendererDevice>& device) {
    return device;
  }
  // The registry removed the device of that uuid at that host: a Fire TV
  // there whose receiver renderer it was is forgotten.
  virtual void removeDeviceWithDLNAUUID(const std::string& /*uuid*/, const std::string& /*host*/) {}
};

}  // namespace crvn

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceDescription.h"

namespace crvn {

// Where the UPnP media controller hands the devices it finds, installed by
// the device layer: the renderer registry (called on the main queue), the
// Roku, DIAL and Fire TV finders (called on the control point's queue), and
// the feature switches read at each use. A missing entry drops the device
// with a log line.
struct CRVNUPnPDeviceRouting {
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer{};
  // The uuid and the address of the device that left.
  std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID{};
  std::function<void(std::shared_ptr<CRVNRendererDeviceDescription>)> sendDeviceDescription{};

  std::function<bool()> rokuSupport{};
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addRokuDevice{};
  std::function<bool()> fireTVSupport{};
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addFireTVDialDevice{};
  std::function<bool(const std::string& uuid)> isFireTVDialDeviceUUID{};
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addDialDevice{};
};

}  // namespace crvn

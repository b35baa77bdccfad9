#pragma once

#include <optional>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// What the core drives of the subsystems it starts: the renderer capability
// database, the service manager, the renderer registry and the relay finder.
// The device layer installs the real one; until a subsystem exists its
// operation does nothing.
class CRVNDeviceLayerServices {
 public:
  virtual ~CRVNDeviceLayerServices() = default;
  // Capability database.
  virtual bool hasStoredCapabilityList() { return false; }
  virtual void applyBuiltInCapabilityList() {}
  virtual void setDefaultDevicesList() {}
  // Service manager.
  virtual void startServiceManager() {}
  virtual void refresh() {}
  virtual void backgroundMode() {}
  virtual void stop() {}
  virtual void scanForDevices() {}
  virtual std::optional<std::string> httpServerURL() { return std::nullopt; }
  // Renderer registry and relay finder.
  virtual void removePlatinumRendererDevicesAndReload(bool /*reload*/) {}
  virtual void connectToDeviceWithSessionID(const std::string& /*sessionID*/) {}
};

}  // namespace crvn

#pragma once

#include <memory>

namespace crvn {

class FireTVDevice;

// What a Fire TV device reports to its registry.
class FireTVDeviceDelegate {
 public:
  virtual ~FireTVDeviceDelegate() = default;
  virtual void FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool isActive) = 0;
  virtual void FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device) = 0;
  virtual void FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device) = 0;
  // The receiver application reported "connected": list the device again.
  virtual void FireTVDeviceConnected(const std::shared_ptr<FireTVDevice>& device) = 0;
  // The receiver application is missing: the registry's current device is
  // unset when it is this one.
  virtual void FireTVDeviceReset(const std::shared_ptr<FireTVDevice>& device) = 0;
};

}  // namespace crvn

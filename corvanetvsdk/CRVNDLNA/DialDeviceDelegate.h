#pragma once

#include <memory>

namespace crvn {

class DialDevice;

// What the DIAL finder does with its devices.
class DialDeviceDelegate {
 public:
  virtual ~DialDeviceDelegate() = default;
  virtual void dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool isActive) = 0;
  virtual void dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device) = 0;
  virtual void dialDeviceRemoved(const std::shared_ptr<DialDevice>& device) = 0;
};

}  // namespace crvn

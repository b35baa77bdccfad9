#pragma once

#include <memory>

namespace crvn {

class SAMSUNGWSDevice;

// What a Samsung device tells the registry that made it.
class WSDeviceDelegate {
 public:
  virtual ~WSDeviceDelegate() = default;
  virtual void WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool isActive) = 0;
  virtual void WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device) = 0;
  virtual void WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device) = 0;
};

}  // namespace crvn

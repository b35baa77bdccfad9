#pragma once

#include <memory>

namespace crvn {

class RokuDevice;

// Progress of the receiver channel on a Roku player, posted on the default
// notification centre with the device as object. User information: "status",
// "session", "position", "duration".
inline constexpr char CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia[] =
    "CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia";

// What a Roku player reports to its finder; called on the Roku queue.
class RokuDeviceDelegate {
 public:
  virtual ~RokuDeviceDelegate() = default;
  // An installation check or a heartbeat found the channel installed or not.
  virtual void rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool isActive) = 0;
  // The channel was found after an installation request.
  virtual void rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device) = 0;
  // The heartbeat gave up.
  virtual void rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device) = 0;
};

}  // namespace crvn

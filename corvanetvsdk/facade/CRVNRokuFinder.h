#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/RokuDeviceDelegate.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// Reports of the Roku family, posted on the default notification centre.
inline constexpr char RokuAvailabilityChangedNotificationForDeviceAndMedia[] =
    "RokuAvailabilityChangedNotificationForDeviceAndMedia";
// CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia comes with the Roku device.

// What the service manager and the facade use of the Roku finder
// (RokuFinder onlyInstance). Each device operation finds the player by the
// device's uuid or logs that it cannot. The base does nothing until the
// finder is installed through CRVNNeighbours.
class CRVNRokuFinder {
 public:
  virtual ~CRVNRokuFinder() = default;
  virtual void setRokuChannelID(const std::string& /*channelID*/) {}
  // A discovered record of a Roku player (a record that already is one is ignored).
  virtual void addRokuDevice(const std::shared_ptr<CRVNRendererDevice>& /*record*/) {}
  // Takes the players with the channel out of the renderer registry and forgets every player.
  virtual void resetDeviceList() {}
  virtual void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  virtual void seekMedia(uint64_t /*seconds*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Adds the receiver channel to that Roku.
  virtual void installPlayerOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Tells its player for the device to play the URL with that content type.
  virtual void playMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                         const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "RKF : Cannot find specified Roku device");
  }
  virtual void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "RKF : Cannot find specified Roku device to STOP");
  }
};

}  // namespace crvn

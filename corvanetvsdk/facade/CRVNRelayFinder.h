#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// What the device layer uses of the relay finder (RAZFinder onlyInstance):
// making it opens the relay connection. The base does nothing until the
// finder is installed through CRVNNeighbours.
class CRVNRelayFinder {
 public:
  virtual ~CRVNRelayFinder() = default;
  virtual void connectToDeviceWithSessionID(const std::string& /*sessionID*/) {}
  // Tells its player of the device's uuid to play the URL with that content type.
  virtual void playMedia(const std::string& /*url*/, const std::string& /*contentType*/,
                         const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device");
  }
  virtual void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device to STOP");
  }
  virtual void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device to PAUSE");
  }
  virtual void resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device to RESUME");
  }
  virtual void seekMedia(uint64_t /*seconds*/, const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
    CRVNLog(nullptr, "WSF : Cannot find specified WS device to SEEK");
  }
  // Whether the last playback report of the device's player said "paused".
  virtual bool isPausedOnDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) { return false; }
  // Lists again every player with properties that is not on the local network.
  virtual void reloadDevices() {}
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaPlayList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRenderer.h"

namespace crvn {

// What the device layer uses of the renderer registry
// (CRVNMediaControllerWrapper): the one device list, the current device and
// its renderer. The service manager makes and holds it. The base holds no
// device until the registry is installed through CRVNNeighbours.
class CRVNRendererRegistry {
 public:
  using DeviceList = std::vector<std::shared_ptr<CRVNRendererDevice>>;

  virtual ~CRVNRendererRegistry() = default;

  virtual DeviceList rendererDevices() const { return {}; }
  virtual std::shared_ptr<CRVNRendererDevice> currentDevice() const { return nullptr; }
  virtual std::shared_ptr<CRVNRenderer> currentMediaRenderer() const { return nullptr; }
  // Makes the registered device current; for an unknown uuid it shows the
  // host the "no longer available" alert (type 1), keeps the previous
  // current device and answers false.
  virtual bool setCurrentDeviceWithUUID(const std::string& /*uuid*/, bool /*silentInit*/) { return false; }
  // Makes current the listed device that is this record: its uuid at its
  // host (its name at its host when it has no uuid). A record of the uuid at
  // another host is another device, never selected for it. A record that is
  // not listed gets the alert of an unknown uuid and false.
  virtual bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/, bool /*silentInit*/) {
    return false;
  }
  // The application's choice, or none: from then on the current device is
  // that record whenever it is listed, and none otherwise.
  virtual void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {}
  // Plays the item on the current renderer (playback flags 4 when forced, else 1).
  virtual void play(std::shared_ptr<CRVNMediaItem> /*item*/, bool /*force*/,
                    std::shared_ptr<const CRVNPlaybackOptions> /*options*/) {}
  virtual void togglePause() {}
  // The current renderer's stopRenderer.
  virtual void stop() {}
  // When a device is current: logs "Seek playback time: %f" and queues a seek.
  virtual void seek(double /*seconds*/) {}
  virtual void resetRenderer() {}
  virtual std::shared_ptr<CRVNMediaPlayList> currentMediaPlaylist() const { return nullptr; }
  virtual void setAutoplay(int32_t /*mode*/) {}
  // Has the finders reload their devices, removes every UPnP renderer and, with true, searches again.
  virtual void removePlatinumRendererDevicesAndReload(bool /*reload*/) {}
  // The removal and the optional search alone, waiting for them when asked.
  virtual void removePlatinumRendererDevicesAndReloadSynchronized(bool /*reload*/, bool /*synchronized*/) {}
  // Halting the current playback for the background, and restoring it.
  virtual void setLastRequestedURI(const std::string& /*uri*/) {}
  virtual void setLastRequestedMediaItem(std::shared_ptr<CRVNMediaItem> /*item*/) {}
  virtual void haltPlaybackInBackgroundMode() {}
  virtual void restoreHaltedPlayback() {}

  // Key-value observation of "devicesList" (the new list, on each change)
  // and of "currentMediaRenderer.mute".
  virtual void observeDevicesList(const void* /*owner*/,
                                  std::function<void(const DeviceList&)> /*callback*/) {}
  virtual void observeCurrentMediaRendererMute(const void* /*owner*/, std::function<void()> /*callback*/) {}
};

}  // namespace crvn

#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceList.h"
#include "corvanetvsdk/facade/CRVNRendererMembership.h"
#include "corvanetvsdk/facade/CRVNRendererRegistry.h"

namespace crvn {

// The renderer registry while the device layer has no renderer engine: the
// one device list (capability-checked, in list order, one device per uuid),
// the current device and the "devicesList" observation.
// Devices get no renderer: playback, pause, seek, stop and reset only log.
// Adds and removes come on the main queue; every query may come from any
// thread.
class CRVNMinimalRendererRegistry final : public CRVNRendererRegistry, public CRVNRendererMembership {
 public:
  static constexpr const char* kClassName = "CRVNMinimalRendererRegistry";

  // CRVNRendererMembership
  void addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device) override;
  void removeDeviceWithUUID(const std::string& uuid) override;

  // CRVNRendererRegistry
  DeviceList rendererDevices() const override;
  std::shared_ptr<CRVNRendererDevice> currentDevice() const override;
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) override;
  void play(std::shared_ptr<CRVNMediaItem> item, bool force,
            std::shared_ptr<const CRVNPlaybackOptions> options) override;
  void togglePause() override;
  void stop() override;
  void seek(double seconds) override;
  void resetRenderer() override;
  void removePlatinumRendererDevicesAndReload(bool reload) override;
  void observeDevicesList(const void* owner, std::function<void(const DeviceList&)> callback) override;

 private:
  // Index of the first listed device with that friendly name and host, or -1; under the lock.
  int64_t indexWithFriendlyNameAndHost(const std::optional<std::string>& name,
                                       const std::optional<std::string>& host) const;
  void logWithoutRenderer(const char* operation);
  // Tells the "devicesList" observers the list; outside the lock.
  void devicesListChanged();

  mutable std::mutex mutex_;  // every field below
  CRVNRendererDeviceList devicesList;
  std::vector<std::pair<const void*, std::function<void(const DeviceList&)>>> devicesListObservers;
};

}  // namespace crvn

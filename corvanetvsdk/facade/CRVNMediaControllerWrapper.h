#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceList.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNAutoplayMode.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "corvanetvsdk/facade/CRVNRendererMembership.h"
#include "corvanetvsdk/facade/CRVNRendererRegistry.h"
#include "corvanetvsdk/facade/CRVNUPnPControlPoint.h"
#include "platform/text/RefusalLog.h"

namespace crvn {

// The one registry of playback devices of every family: the device list
// (capability-checked, in list order, one device per uuid), the host index,
// the refused devices, the current device and its renderer. A device gets
// its renderer when it is selected; the renderer is reused when the device
// is selected again and retires when it has finished. Playback requests go
// to the current renderer. Adds, removes, selections and playback come on
// the main queue; the device list and the current index are read and
// written under the registry's lock, so queries may come from any thread.
class CRVNMediaControllerWrapper final : public CRVNRendererRegistry,
                                         public CRVNRendererMembership,
                                         public std::enable_shared_from_this<CRVNMediaControllerWrapper> {
 public:
  static constexpr const char* kClassName = "CRVNMediaControllerWrapper";
  static constexpr size_t kMaxDeadRenderers = 2;
  // The current device's loss during a play goes to the host as a playback
  // failure, as a lost Cast receiver's does: a window with nothing playing
  // takes no word of it.
  static constexpr int32_t kLostDeviceAlertType = 7;

  // initWithMediaController: the control point's media controller and device records.
  explicit CRVNMediaControllerWrapper(std::shared_ptr<CRVNUPnPControlPoint> controlPoint);
  ~CRVNMediaControllerWrapper() override;

  // CRVNRendererMembership
  void addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device, CRVNDeviceRoad road) override;
  void removeDeviceWithUUIDAtHost(const std::string& uuid, const std::string& host,
                                  CRVNDeviceRoad road) override;
  void recheckUnsupportedDevices();

  // CRVNRendererRegistry
  DeviceList rendererDevices() const override;
  std::shared_ptr<CRVNRendererDevice> currentDevice() const override;
  std::shared_ptr<CRVNRenderer> currentMediaRenderer() const override { return currentRenderer(); }
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) override;
  bool setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device, bool silentInit) override;
  void setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) override;
  void play(std::shared_ptr<CRVNMediaItem> item, bool force,
            std::shared_ptr<const CRVNPlaybackOptions> options) override;
  void togglePause() override;
  void stop() override;
  void seek(double seconds) override;
  void resetRenderer() override;
  std::shared_ptr<CRVNMediaPlayList> currentMediaPlaylist() const override;
  void setAutoplay(int32_t mode) override;
  void removePlatinumRendererDevicesAndReload(bool reload) override;
  void removePlatinumRendererDevicesAndReloadSynchronized(bool reload, bool synchronized) override;
  void setLastRequestedURI(const std::string& uri) override;
  void setLastRequestedMediaItem(std::shared_ptr<CRVNMediaItem> item) override;
  // Stores each live renderer's playlist and halts it; the return restores
  // the current renderer's playlist.
  void haltPlaybackInBackgroundMode() override;
  void restoreHaltedPlayback() override;
  void observeDevicesList(const void* owner, std::function<void(const DeviceList&)> callback) override;

  // Selection and queries.
  bool setCurrentDeviceIndex(int64_t index);
  void unsetCurrentDevice();
  int64_t currentDeviceIndex() const;
  int64_t indexOfDeviceWithUUID(const std::string& uuid) const;
  std::shared_ptr<CRVNRendererDevice> deviceAtIndex(int64_t index) const;
  uint64_t deviceCount() const;
  std::shared_ptr<CRVNRendererDevice> rendererDeviceWithHost(const std::string& host) const;
  std::shared_ptr<CRVNMediaRenderer> currentRenderer() const;
  bool canPlay() const { return currentDeviceIndex() >= 0; }

  // Playback forwarding and the state that outlives a renderer.
  void playWithFlags(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                     std::shared_ptr<const CRVNPlaybackOptions> options);
  void stopWithLogo();
  CRVNAutoplayMode autoplay() const;
  void setCurrentMediaPlaylist(std::shared_ptr<CRVNMediaPlayList> playlist);
  std::optional<std::pair<std::string, std::shared_ptr<CRVNMediaItem>>> takeLastRequested();
  void storePlaybackInfoForMediaRenderer(const CRVNMediaRenderer& renderer);
  std::shared_ptr<CRVNMediaPlayList> storedPlaylistForMediaRenderer(const std::string& uuid) const;
  void clearPlaybackInfoForRenderer(const std::string& uuid);

  // Renderer bookkeeping and UPnP devices.
  void removeMediaRendererWithUUID(const std::string& uuid);
  void handleActionResponseTimeout(const PLT_DeviceDataReference& device);
  void removeDeviceFromPlt(const std::shared_ptr<CRVNRendererDevice>& device);
  size_t liveRendererCount() const;
  size_t deadRendererCount() const;
  std::vector<std::shared_ptr<CRVNMediaRenderer>> liveRenderers() const;

 private:
  bool selectIndex(int64_t index, bool silentInit);  // under the lock
  void unset();                                      // under the lock
  // The index of the listed device that the choice holds, or -1; under the lock.
  int64_t indexOfChoice(const TargetDeviceChoice& choice) const;
  // Removes the device of that uuid listed at that host.
  void removeLocked(const std::string& uuid, const std::string& host);
  // Whether the device of that uuid is listed at that host by a road that
  // this one takes back from; under the lock.
  bool isListedBy(const std::string& uuid, const std::string& host, CRVNDeviceRoad road) const;
  // Tells the user that the current device went while its renderer ran.
  void showCurrentDeviceLostAlert(const CRVNRendererDevice& device);
  // The listed device whose uuid the record repeats from another host, if
  // any. Anyone on the network can announce a listed device's uuid, of any
  // family: such a record is not listed while that device is, which its
  // family removes once it stops answering; but records where a Cast
  // receiver is one of the two are both listed.
  std::shared_ptr<CRVNRendererDevice> listedElsewhere(
      const std::shared_ptr<CRVNRendererDevice>& device) const;
  void refuseRepeatedUUID(const CRVNRendererDevice& device, const CRVNRendererDevice& listed);
  int64_t getDeviceIndexWithFriendlyNameAndHost(const std::string& name, const std::string& host) const;
  // The alert about the device of that uuid, named when it is still known.
  void showDeviceNoLongerAvailableAlert(const std::string& uuid,
                                        const std::shared_ptr<CRVNRendererDevice>& device);
  void devicesListChanged();
  void wifiAddressChanged();

  const std::shared_ptr<CRVNUPnPControlPoint> controlPoint_;
  mutable std::recursive_mutex mutex_;  // every field below
  RefusalLog repeatedUUIDs_{"records"};
  CRVNRendererDeviceList devicesList;
  std::vector<std::shared_ptr<CRVNMediaRenderer>> mediaRenderersList;
  std::vector<std::shared_ptr<CRVNMediaRenderer>> deadMediaRenderers;
  std::map<std::string, std::shared_ptr<CRVNRendererDevice>> renderersByHosts;
  // The application's choice: its record, listed again, is current again.
  TargetDeviceChoice chosen_;
  std::shared_ptr<CRVNMediaRenderer> currentMediaRenderer_;
  // The refused devices, each with the road that offered it.
  std::vector<std::pair<std::shared_ptr<CRVNRendererDevice>, CRVNDeviceRoad>> unsupportedDevices;
  // The road that listed each listed uuid, by uuid and host.
  std::map<std::pair<std::string, std::string>, CRVNDeviceRoad> listedBy_;
  bool initialDeviceSearching = true;
  CRVNAutoplayMode autoplay_ = CRVNAutoplayMode::NextItem;
  std::shared_ptr<CRVNMediaPlayList> currentMediaPlaylist_;
  std::optional<std::string> lastRequestedURI;
  std::shared_ptr<CRVNMediaItem> lastRequestedMediaItem;
  std::map<std::string, std::shared_ptr<CRVNMediaPlayList>> storedPlaylists;
  std::vector<std::pair<const void*, std::function<void(const DeviceList&)>>> devicesListObservers;
};

}  // namespace crvn

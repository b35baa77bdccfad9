#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/tvapps/FireTVDevice.h"
#include "corvanetvsdk/tvapps/FireTVDeviceDelegate.h"
#include "corvanetvsdk/tvapps/WSReceiverRegistry.h"

namespace crvn {

// What the Fire TV registry calls in the layers above it, installed by the
// device layer: the renderer registry's add and remove (on the main queue,
// never waited for from another thread), its current device and unsetting it.
struct FireTVFinderHost {
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer{};
  std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID{};
  std::function<std::shared_ptr<CRVNRendererDevice>()> currentDevice{};
  std::function<void()> unsetCurrentDevice{};
  std::function<std::string()> dialAppName{};  // the feature record's FireTVDialID
  std::function<bool()> fireTVSupport{};       // the feature record's FIRETV_SUPPORT
};

// The registry of Fire TV devices: merges the DIAL sighting of a Fire TV and
// the sighting of the receiver application's DLNA renderer (same friendly
// name) into one FireTVDevice, keeps the receivers the relay announces, decides which the renderer registry
// lists, answers the websocket server's look-ups and forwards play requests.
class FireTVFinder final : public FireTVDeviceDelegate,
                           public WSReceiverRegistry,
                           public std::enable_shared_from_this<FireTVFinder> {
 public:
  static constexpr const char* kClassName = "FireTVFinder";
  // The model name under which this application's receiver announces its renderer.
  static constexpr const char* kReceiverModelName = "CorvaneTV FireTV DLNA DMR";

  static std::shared_ptr<FireTVFinder> onlyInstance();
  // A registry of its own, for tests.
  static std::shared_ptr<FireTVFinder> create();

  void setHost(FireTVFinderHost host);
  void setServerSource(FireTVDevice::ServerSource source);

  void addFireTVDialDevice(const std::shared_ptr<CRVNRendererDevice>& record);
  // The device the renderer registry lists in the renderer's place (the
  // renderer itself when it is no receiver of this application).
  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      const std::shared_ptr<CRVNRendererDevice>& device);
  // A receiver of this application announced by the relay: listed, and
  // registered once it connects to the websocket server.
  void addDeviceFromRAZ(const std::shared_ptr<RAZDevice>& player);
  // The renderer of that uuid at that host left the registry: the device
  // whose receiver it was leaves the list.
  void removeDeviceWithDLNAUUID(const std::string& uuid, const std::string& host);
  bool isFireTVDialDeviceUUID(const std::string& uuid) const;
  bool isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& device) const;
  std::shared_ptr<FireTVDevice> deviceWithFriendlyName(const std::string& name) const;
  std::vector<std::shared_ptr<FireTVDevice>> fireTVDevices() const;
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device);

  // WSReceiverRegistry
  std::shared_ptr<CRVNRendererDevice> deviceWithHost(const std::string& host) override;
  std::shared_ptr<CRVNRendererDevice> deviceWithUUID(const std::string& uuid) override;

  // FireTVDeviceDelegate
  void FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool isActive) override;
  void FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device) override;
  void FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device) override;
  void FireTVDeviceConnected(const std::shared_ptr<FireTVDevice>& device) override;
  void FireTVDeviceReset(const std::shared_ptr<FireTVDevice>& device) override;

 private:
  FireTVFinder() = default;
  FireTVFinderHost host() const;
  std::shared_ptr<FireTVDevice> findLocked(const std::function<bool(const FireTVDevice&)>& match) const;
  void onMain(std::function<void()> work) const;

  mutable std::mutex mutex_;  // every field below
  FireTVFinderHost host_;
  FireTVDevice::ServerSource server_;
  std::vector<std::shared_ptr<FireTVDevice>> fireTVDevices_;
};

}  // namespace crvn

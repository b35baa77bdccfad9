#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/LGTVWSDevice.h"
#include "corvanetvsdk/tvapps/WSReceiverRegistry.h"
#include "corvanetvsdk/tvapps/WebOSFoundService.h"
#include "platform/values/Value.h"

namespace crvn {

class RAZDevice;

class SSDPDiscoveryProvider;

// What the webOS search reports to its delegate.
class DiscoveryProviderDelegate {
 public:
  virtual ~DiscoveryProviderDelegate() = default;
  virtual void didFindWebOSService(const WebOSFoundService& service) = 0;
  virtual void didLoseWebOSService(const WebOSFoundService& service) = 0;
  virtual void didFailWithError(const std::string& /*error*/) {}
};

// The registry of LG webOS televisions: one LGTVWSDevice per television,
// whether it was seen by the webOS search, as a DLNA renderer, or announced
// by the relay. It decides when an LG device enters and leaves the renderer
// registry and forwards playback to the device of a television.
class LGTVWSFinder : public DiscoveryProviderDelegate, public std::enable_shared_from_this<LGTVWSFinder> {
 public:
  static constexpr const char* kClassName = "LGTVWSFinder";
  static constexpr const char* kSupportListPath = "/lgNativeAppSupportList_MAC.json";
  static constexpr size_t kMaxSupportListBytes = 64 * 1024;
  static constexpr size_t kMaxSupportListEntries = 256;

  // The renderer registry's steps, installed by the device layer's wiring.
  // Changes are handed to the main queue in order; none waits for it.
  struct RendererRegistry {
    std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer;
    std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID;
    std::function<std::shared_ptr<CRVNRendererDevice>(const std::string&)> rendererDeviceWithHost;
    std::function<std::shared_ptr<CRVNRendererDevice>()> currentDevice;
    std::function<void()> unsetCurrentDevice;
  };

  // The process's registry; making it starts the support-list download.
  static std::shared_ptr<LGTVWSFinder> onlyInstance();
  void setRendererRegistry(RendererRegistry registry);

  void startConnectSDKSearch();
  void resetDeviceList();

  // DiscoveryProviderDelegate
  void didFindWebOSService(const WebOSFoundService& service) override;
  // A television the relay announced (a player whose maker is LG); it is
  // listed once its receiver application reports through the websocket server.
  void addDeviceFromRAZ(const std::shared_ptr<RAZDevice>& player);
  void didLoseWebOSService(const WebOSFoundService& service) override;

  // A renderer about to be listed: the LG device of its television, or the renderer itself.
  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(std::shared_ptr<CRVNRendererDevice> device);
  void LGTVWSDeviceDidBecomeActive(const std::shared_ptr<LGTVWSDevice>& device);
  void LGTVWSDeviceRemoved(const std::shared_ptr<LGTVWSDevice>& device);
  bool isVersionAvailableForNativeApp(double version) const;
  std::shared_ptr<LGTVWSDevice> deviceWithHost(const std::string& host) const;

  // How the websocket server finds the LG device a receiver application reports for.
  std::shared_ptr<WSReceiverRegistry> receiverRegistry();

  // Playback forwarding by host.
  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device);
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void seekMedia(uint64_t position, const std::shared_ptr<CRVNRendererDevice>& device);
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  std::vector<std::shared_ptr<LGTVWSDevice>> devices() const;
  void initStarted(const std::shared_ptr<CRVNRendererDevice>& device);
  void playStopped(const std::shared_ptr<CRVNRendererDevice>& device);
  void setSupportList(std::optional<Array> list);
  // GET of the support list from its host (nothing when no host is set); a
  // list that arrives is taken on the main queue. A failed download leaves
  // the list as it was.
  void downloadLGNativeAppSupportFile();

  // The LG device's calls into the renderer registry (main queue).
  void unsetCurrentDeviceOfHost(const std::string& host);
  void addToRegistry(std::shared_ptr<CRVNRendererDevice> device);

  // Tests only: an empty registry of LG devices.
  void resetForTesting();

 private:
  LGTVWSFinder() = default;
  void onMain(std::function<void(const RendererRegistry&)> step);

  mutable std::mutex listMutex_;
  std::vector<std::shared_ptr<LGTVWSDevice>> LGTVWSDevices;
  mutable std::mutex registryMutex_;
  RendererRegistry registry_;
  std::shared_ptr<SSDPDiscoveryProvider> discoveryManager;
  std::shared_ptr<CRVNRendererDevice> renderingDevice;
  std::shared_ptr<LGTVWSDevice> pendingDevice;
  mutable std::mutex supportListMutex_;
  std::optional<Array> lgNativeAppSupportList;
};

}  // namespace crvn

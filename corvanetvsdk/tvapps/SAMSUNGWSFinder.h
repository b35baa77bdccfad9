#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSDevice.h"
#include "corvanetvsdk/tvapps/WSDeviceDelegate.h"

namespace crvn {

// The Samsung registry: decides which renderers the registry reports are
// Tizen televisions that can run our receiver application (by the model
// years of a downloaded support list, whose host is a setting; empty: no
// list and no television is wrapped), wraps each in a SAMSUNGWSDevice,
// keeps them, and forwards playback and install requests to them. The
// device list and the support list are guarded; calls into the renderer
// registry go to the main queue after the list lock is released.
class SAMSUNGWSFinder : public WSDeviceDelegate, public std::enable_shared_from_this<SAMSUNGWSFinder> {
 public:
  static constexpr const char* kClassName = "SAMSUNGWSFinder";
  static constexpr const char* kSupportListPath = "/samsungNativeAppSupportList_MAC_v2.json";

  // The renderer registry and the core, installed by the SDK; each called on the main queue.
  struct Routing {
    std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer;
    std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID;
    std::function<bool()> isExtension;
    SAMSUNGWSDevice::Environment environment;  // handed to every device made
  };

  // The process's registry; making it starts the support-list download.
  static std::shared_ptr<SAMSUNGWSFinder> onlyInstance();
  // A registry of its own that downloads nothing by itself (tests).
  static std::shared_ptr<SAMSUNGWSFinder> create();

  void setRouting(Routing routing);

  // The registry's substitution filter: the device to list for a new renderer.
  std::shared_ptr<CRVNRendererDevice> FindNativePlayerOnDevice(
      const std::shared_ptr<CRVNRendererDevice>& device);
  std::shared_ptr<CRVNRendererDevice> createWSDevicefromRAZ(
      const std::shared_ptr<CRVNRendererDevice>& player);
  bool checkIfAppCanBeInstalledOnDevice(const CRVNRendererDevice& device) const;

  std::shared_ptr<SAMSUNGWSDevice> deviceWithUUID(const std::string& uuid) const;
  std::shared_ptr<SAMSUNGWSDevice> deviceWithHost(const std::string& host) const;
  std::shared_ptr<SAMSUNGWSDevice> deviceWithDLNAUUID(const std::string& uuid) const;
  std::vector<std::shared_ptr<SAMSUNGWSDevice>> activeDevices() const;
  std::vector<std::shared_ptr<SAMSUNGWSDevice>> devices() const;
  void resetDeviceList();

  void WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool isActive) override;
  void WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device) override;
  void WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device) override;

  void playMedia(const std::string& url, const std::string& contentType,
                 const std::shared_ptr<CRVNRendererDevice>& device);
  void pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device);
  void stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device);
  void installSamsungAppOnDevice(const std::string& host);

  // GET of the support list from its host; nothing when the host is not set.
  void downloadSamsungNativeAppSupportFile();
  // Parses a downloaded list (a JSON array of strings); false when it is none.
  bool takeSupportList(const std::string& text);
  std::optional<std::vector<std::string>> samsungNativeAppSupportList() const;

 private:
  SAMSUNGWSFinder() = default;
  std::shared_ptr<SAMSUNGWSDevice> findLast(const std::function<bool(const SAMSUNGWSDevice&)>& match) const;
  std::shared_ptr<SAMSUNGWSDevice> makeDevice(const CRVNRendererDevice& renderer);
  Routing routing() const;
  static void onMain(std::function<void()> work, bool wait);

  mutable std::mutex lock_;  // the device list, the support list and the routing
  std::vector<std::shared_ptr<SAMSUNGWSDevice>> WSDevices_;
  std::optional<std::vector<std::string>> samsungNativeAppSupportList_;
  Routing routing_;
};

}  // namespace crvn

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/DialDevice.h"
#include "corvanetvsdk/CRVNDLNA/DialDeviceDelegate.h"

namespace crvn {

// What the DIAL finder calls in the renderer registry, installed by the
// device layer; both run on the main queue and are never waited for.
struct DialFinderHost {
  std::function<void(std::shared_ptr<CRVNRendererDevice>)> addMediaRenderer{};
  std::function<void(const std::string& uuid, const std::string& host)> removeDeviceWithUUID{};
};

// The process-wide registry of DIAL devices, in insertion order, one device
// per uuid, under its own lock. A Fire TV among them enters the renderer
// registry at once; a device the UPnP search loses leaves the list.
class DialFinder final : public DialDeviceDelegate, public std::enable_shared_from_this<DialFinder> {
 public:
  static constexpr const char* kClassName = "DialFinder";

  static std::shared_ptr<DialFinder> onlyInstance();
  // A finder of its own, for tests.
  static std::shared_ptr<DialFinder> create();

  void setHost(DialFinderHost host);
  // The DIAL name of the receiver application (the feature record's FireTVDialID).
  void setDialAppName(const std::string& name);

  void addDialDevice(const std::shared_ptr<CRVNRendererDevice>& record);
  std::shared_ptr<DialDevice> deviceWithUUID(const std::string& uuid) const;
  std::shared_ptr<DialDevice> deviceWithFriendlyName(const std::string& name) const;
  std::vector<std::shared_ptr<DialDevice>> activeDevices() const;
  std::vector<std::shared_ptr<DialDevice>> dialDevices() const;
  void resetDeviceList();
  // The UPnP search lost the device of that uuid at that host: it leaves the
  // list (a device of that uuid at another host stays).
  void removeDeviceWithUUID(const std::string& uuid, const std::string& host);

  // DialDeviceDelegate
  void dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool isActive) override;
  void dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device) override;
  void dialDeviceRemoved(const std::shared_ptr<DialDevice>& device) override;

 private:
  DialFinder() = default;
  DialFinderHost host() const;
  // Each device leaves by its uuid and host.
  void removeFromRegistry(std::vector<std::pair<std::string, std::string>> devices);

  mutable std::mutex mutex_;  // every field below
  DialFinderHost host_;
  std::string dialAppName_;
  std::vector<std::shared_ptr<DialDevice>> devices_;
};

}  // namespace crvn

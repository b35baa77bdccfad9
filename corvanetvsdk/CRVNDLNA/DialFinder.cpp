#include "corvanetvsdk/CRVNDLNA/DialFinder.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<DialFinder> DialFinder::onlyInstance() {
  static auto* instance = new std::shared_ptr<DialFinder>(create());
  return *instance;
}

std::shared_ptr<DialFinder> DialFinder::create() { return std::shared_ptr<DialFinder>(new DialFinder()); }

void DialFinder::setHost(DialFinderHost host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

DialFinderHost DialFinder::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

void DialFinder::setDialAppName(const std::string& name) {
  std::lock_guard lock(mutex_);
  dialAppName_ = name;
}

void DialFinder::addDialDevice(const std::shared_ptr<CRVNRendererDevice>& record) {
  if (!record) return;
  std::string appName;
  {
    std::lock_guard lock(mutex_);
    appName = dialAppName_;
  }
  auto device = DialDevice::create(*record, weak_from_this(), appName);
  dialDeviceDetected(device, true);
  if (device->alias() == "FIRETVDIAL") dialDeviceDidBecomeActive(device);
}

void DialFinder::dialDeviceDetected(const std::shared_ptr<DialDevice>& device, bool /*isActive*/) {
  if (!device) return;
  const auto uuid = device->uuid();
  std::lock_guard lock(mutex_);
  std::erase_if(devices_, [&](const auto& listed) { return listed->uuid() == uuid; });
  devices_.push_back(device);
}

void DialFinder::dialDeviceDidBecomeActive(const std::shared_ptr<DialDevice>& device) {
  if (!device) return;
  device->setIsActiveDialDevice(true);
  if (auto add = host().addMediaRenderer) mainQueue().async([add, device] { add(device); });
}

void DialFinder::dialDeviceRemoved(const std::shared_ptr<DialDevice>& device) {
  if (!device) return;
  {
    std::lock_guard lock(mutex_);
    std::erase(devices_, device);
  }
  removeFromRegistry({{device->uuid().value_or(""), device->host().value_or("")}});
}

void DialFinder::removeDeviceWithUUID(const std::string& uuid, const std::string& host) {
  std::lock_guard lock(mutex_);
  const size_t before = devices_.size();
  std::erase_if(devices_, [&](const auto& listed) {
    return listed->uuid() == uuid && listed->host().value_or("") == host;
  });
  if (devices_.size() != before) CRVNLog(this, "DIAL device removed: " + uuid);
}

std::shared_ptr<DialDevice> DialFinder::deviceWithUUID(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_)
    if (device->uuid() == uuid) return device;
  return nullptr;
}

std::shared_ptr<DialDevice> DialFinder::deviceWithFriendlyName(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_)
    if (device->friendlyName() == name) return device;
  return nullptr;
}

std::vector<std::shared_ptr<DialDevice>> DialFinder::activeDevices() const {
  std::vector<std::shared_ptr<DialDevice>> active;
  std::lock_guard lock(mutex_);
  for (const auto& device : devices_)
    if (device->isActiveDialDevice()) active.push_back(device);
  return active;
}

std::vector<std::shared_ptr<DialDevice>> DialFinder::dialDevices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void DialFinder::resetDeviceList() {
  std::vector<std::pair<std::string, std::string>> active;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
      if (device->isActiveDialDevice())
        active.emplace_back(device->uuid().value_or(""), device->host().value_or(""));
    devices_.clear();
  }
  removeFromRegistry(std::move(active));
}

void DialFinder::removeFromRegistry(std::vector<std::pair<std::string, std::string>> devices) {
  const auto remove = host().removeDeviceWithUUID;
  if (!remove || devices.empty()) return;
  // Handed to the main queue in one piece, never waited for.
  auto removeAll = [remove, devices = std::move(devices)] {
    for (const auto& [uuid, host] : devices) remove(uuid, host);
  };
  if (mainQueue().isCurrent())
    removeAll();
  else
    mainQueue().async(std::move(removeAll));
}

}  // namespace crvn

#include "corvanetvsdk/tvapps/FireTVFinder.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<FireTVFinder> FireTVFinder::onlyInstance() {
  static auto* instance = new std::shared_ptr<FireTVFinder>(create());
  return *instance;
}

std::shared_ptr<FireTVFinder> FireTVFinder::create() {
  return std::shared_ptr<FireTVFinder>(new FireTVFinder());
}

void FireTVFinder::setHost(FireTVFinderHost host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

void FireTVFinder::setServerSource(FireTVDevice::ServerSource source) {
  std::lock_guard lock(mutex_);
  server_ = std::move(source);
}

FireTVFinderHost FireTVFinder::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

void FireTVFinder::onMain(std::function<void()> work) const {
  if (mainQueue().isCurrent())
    work();
  else
    mainQueue().async(std::move(work));
}

std::shared_ptr<FireTVDevice> FireTVFinder::findLocked(
    const std::function<bool(const FireTVDevice&)>& match) const {
  for (const auto& device : fireTVDevices_)
    if (match(*device)) return device;
  return nullptr;
}

// Sightings.

void FireTVFinder::addFireTVDialDevice(const std::shared_ptr<CRVNRendererDevice>& record) {
  if (!record) return;
  const auto dialAppName = host().dialAppName;
  const std::string appName = dialAppName ? dialAppName() : std::string();
  if (auto known = deviceWithFriendlyName(record->friendlyName().value_or(""))) {
    CRVNLog(this, "FireTV Dial Device detected update the device.");
    known->updateFireTVDialDevicePropertiesInDevice(*record, appName);
    return;
  }
  CRVNLog(this, "FireTV Dial Device is the first to be discovered");
  FireTVDevice::ServerSource server;
  {
    std::lock_guard lock(mutex_);
    server = server_;
  }
  FireTVDeviceDetected(FireTVDevice::createFromDial(*record, weak_from_this(), appName, server), true);
}

void FireTVFinder::FireTVDeviceDetected(const std::shared_ptr<FireTVDevice>& device, bool /*isActive*/) {
  {
    std::lock_guard lock(mutex_);
    const auto name = device->friendlyName();
    if (findLocked([&](const FireTVDevice& listed) { return listed.friendlyName() == name; })) return;
    fireTVDevices_.push_back(device);
  }
  if (auto add = host().addMediaRenderer) onMain([add, device] { add(device); });
}

std::shared_ptr<CRVNRendererDevice> FireTVFinder::FindNativePlayerOnDevice(
    const std::shared_ptr<CRVNRendererDevice>& device) {
  if (!device || std::dynamic_pointer_cast<FireTVDevice>(device)) return device;
  // A relay player keeps its identity whatever its alias; its receiver comes
  // through addDeviceFromRAZ.
  if (device->mrType() == CRVNRendererType::RAZ ||
      device->alias().value_or("").find("RAZ") != std::string::npos ||
      device->modelName() != std::string(kReceiverModelName))
    return device;
  const auto friendlyName = device->friendlyName();
  std::shared_ptr<FireTVDevice> known;
  {
    std::lock_guard lock(mutex_);
    known = findLocked([&](const FireTVDevice& listed) { return listed.friendlyName() == friendlyName; });
  }
  if (known) {
    // The DIAL entry gives way to the merged device (the caller is on the main queue).
    if (auto first = known->dialUuid(); first && !known->dlnaUuid())
      if (auto remove = host().removeDeviceWithUUID) remove(*first, known->host().value_or(""));
    known->updateFireTVDMRDevicePropertiesInDevice(*device);
    std::lock_guard lock(mutex_);
    std::erase(fireTVDevices_, known);
    fireTVDevices_.push_back(known);
    return known;
  }
  CRVNLog(this, "FireTV DMR Device is the first to be discovered");
  FireTVDevice::ServerSource server;
  {
    std::lock_guard lock(mutex_);
    server = server_;
  }
  auto made = FireTVDevice::createFromRenderer(*device, weak_from_this(), server);
  std::lock_guard lock(mutex_);
  std::erase_if(fireTVDevices_, [&](const auto& listed) { return listed->friendlyName() == friendlyName; });
  fireTVDevices_.push_back(made);
  return made;
}

void FireTVFinder::addDeviceFromRAZ(const std::shared_ptr<RAZDevice>& player) {
  if (!player) return;
  const std::string uuid = player->uuid().value_or("");
  CRVNLog(this, format("addDeviceFromRAZ uuid %s host %s", uuid.c_str(),
                       player->CRVNRendererDevice::host().value_or("").c_str()));
  FireTVDevice::ServerSource server;
  {
    std::lock_guard lock(mutex_);
    if (auto known = findLocked([&](const FireTVDevice& listed) {
          const auto alias = listed.alias();
          return listed.uuid() == uuid && (alias == "FireTV" || alias == "FireTVOON");
        })) {
      CRVNLog(this, format("already found firetv device with alias %s", known->alias().value_or("").c_str()));
      return;
    }
    server = server_;
  }
  CRVNLog(this, "RAZ device found first");
  const auto support = host().fireTVSupport;
  auto device = FireTVDevice::createFromRelay(*player, weak_from_this(), server, support && support());
  std::lock_guard lock(mutex_);
  fireTVDevices_.push_back(device);
}

// Removal.

void FireTVFinder::FireTVDeviceRemoved(const std::shared_ptr<FireTVDevice>& device) {
  if (!device) return;
  {
    std::lock_guard lock(mutex_);
    std::erase(fireTVDevices_, device);
  }
  if (auto remove = host().removeDeviceWithUUID)
    onMain([remove, uuid = device->uuid().value_or(""), host = device->host().value_or("")] {
      remove(uuid, host);
    });
}

void FireTVFinder::removeDeviceWithDLNAUUID(const std::string& uuid, const std::string& host) {
  std::lock_guard lock(mutex_);
  if (auto device = findLocked([&](const FireTVDevice& listed) {
        return listed.dlnaUuid() == uuid && listed.host().value_or("") == host;
      }))
    std::erase(fireTVDevices_, device);
}

void FireTVFinder::FireTVDeviceDidBecomeActive(const std::shared_ptr<FireTVDevice>& device) {
  if (device && device->dlnaUuid()) device->setIsActive(true);
}

void FireTVFinder::FireTVDeviceConnected(const std::shared_ptr<FireTVDevice>& device) {
  if (auto add = host().addMediaRenderer) onMain([add, device] { add(device); });
}

void FireTVFinder::FireTVDeviceReset(const std::shared_ptr<FireTVDevice>& device) {
  const auto h = host();
  if (!h.currentDevice || !h.unsetCurrentDevice) return;
  onMain([h, device] {
    if (h.currentDevice() == device) h.unsetCurrentDevice();
  });
}

// Look-ups.

bool FireTVFinder::isFireTVDialDeviceUUID(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  return findLocked([&](const FireTVDevice& listed) { return listed.dialUuid() == uuid; }) != nullptr;
}

bool FireTVFinder::isFireTVDevice(const std::shared_ptr<CRVNRendererDevice>& device) const {
  auto fireTV = std::dynamic_pointer_cast<FireTVDevice>(device);
  if (!fireTV) return false;
  std::lock_guard lock(mutex_);
  return std::find(fireTVDevices_.begin(), fireTVDevices_.end(), fireTV) != fireTVDevices_.end();
}

std::shared_ptr<CRVNRendererDevice> FireTVFinder::deviceWithUUID(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  return findLocked([&](const FireTVDevice& listed) { return listed.uuid() == uuid; });
}

std::shared_ptr<CRVNRendererDevice> FireTVFinder::deviceWithHost(const std::string& host) {
  std::lock_guard lock(mutex_);
  return findLocked([&](const FireTVDevice& listed) { return listed.host() == host; });
}

std::shared_ptr<FireTVDevice> FireTVFinder::deviceWithFriendlyName(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return findLocked([&](const FireTVDevice& listed) { return listed.friendlyName() == name; });
}

std::vector<std::shared_ptr<FireTVDevice>> FireTVFinder::fireTVDevices() const {
  std::lock_guard lock(mutex_);
  return fireTVDevices_;
}

void FireTVFinder::playMedia(const std::string& url, const std::string& contentType,
                             const std::shared_ptr<CRVNRendererDevice>& device) {
  const std::string uuid = device ? device->uuid().value_or("") : "";
  CRVNLog(this, format("FireTVFinder playMedia on device with uuid %s", uuid.c_str()));
  std::shared_ptr<FireTVDevice> listed;
  {
    std::lock_guard lock(mutex_);
    listed = findLocked([&](const FireTVDevice& candidate) { return candidate.uuid() == uuid; });
  }
  if (listed)
    listed->playMedia(url, contentType);
  else
    CRVNLog(this, "FTVWS : Cannot find specified FTVWS device");
}

}  // namespace crvn

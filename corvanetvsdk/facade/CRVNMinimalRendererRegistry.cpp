#include "corvanetvsdk/facade/CRVNMinimalRendererRegistry.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : "(null)"; }
}  // namespace

void CRVNMinimalRendererRegistry::addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device) {
  if (!device) {
    CRVNLog(this, "trying to add a 'nil' media renderer. I will ignore");
    return;
  }
  if (!CRVNRendererCapabilitiesManager::defaultManager().isMediaRendererSupported(*device)) {
    CRVNLogRemoteEvent(
        this,
        format("Ignoring unsupported Media Renderer (friendly name = %s, model name = %s, model "
               "number = %s, manufacturer = %s, model URL = %s)",
               text(device->friendlyName()), text(device->modelName()), text(device->modelNumber()),
               text(device->manufacturer()), text(device->modelURL())),
        false, "UNSUPPORTED_DEVICE");
    return;
  }
  const std::string uuid = device->uuid().value_or("");
  {
    std::lock_guard lock(mutex_);
    const auto current = devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
    devicesList.removeDeviceWithUUID(uuid);
    devicesList.addDevice(device);
    // The current device stays the one of that friendly name and host (the new record when it replaced it).
    if (current)
      devicesList.setCurrentDeviceIndex(
          indexWithFriendlyNameAndHost(current->friendlyName(), current->host()));
  }
  auto& cache = CRVNPlayerCapabilitiesCache::sharedPlayerCapabilitiesCache();
  device->setSupportedCodecs(cache.codecsForPlayerDevice(*device));
  device->setSupportedContainers(cache.containersForPlayerDevice(*device));
  device->setSupportedProtocols(cache.protocolsForPlayerDevice(*device));
  if (device->mrType() == CRVNRendererType::DLNA)
    CRVNMediaFiltering::sharedCRVNMediaFiltering().registerPlayerDevice(device);
  CRVNNotifications::Post(CRVN_RENDERER_DEVICES_CHANGED);
  devicesListChanged();
}

void CRVNMinimalRendererRegistry::removeDeviceWithUUID(const std::string& uuid) {
  if (uuid.empty()) return;
  std::shared_ptr<CRVNRendererDevice> removed;
  bool wasCurrent = false;
  {
    std::lock_guard lock(mutex_);
    const int64_t index = devicesList.indexOfDeviceWithUUID(uuid);
    if (index < 0) return;
    removed = devicesList.deviceAtIndex(index);
    wasCurrent = index == devicesList.getCurrentDeviceIndex();
    devicesList.removeDeviceAtIndex(index);
  }
  CRVNMediaFiltering::sharedCRVNMediaFiltering().unregisterPlayerDevice(removed);
  if (wasCurrent) {
    CRVNLog(this, format("Media Renderer (current) device removed: %s", text(removed->friendlyName())));
    CRVNNotifications::Post(CRVN_DEVICE_CHANGED);
    CRVNLog(this, "Current Media Renderer device unset._currentDeviceIndex is -1");
  } else {
    CRVNLog(this, format("Media Renderer device removed: %s", text(removed->friendlyName())));
  }
  CRVNNotifications::Post(CRVN_RENDERER_DEVICES_CHANGED);
  devicesListChanged();
}

CRVNRendererRegistry::DeviceList CRVNMinimalRendererRegistry::rendererDevices() const {
  DeviceList devices;
  std::lock_guard lock(mutex_);
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& device, int64_t, bool&) { devices.push_back(device); });
  return devices;
}

std::shared_ptr<CRVNRendererDevice> CRVNMinimalRendererRegistry::currentDevice() const {
  std::lock_guard lock(mutex_);
  return devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
}

bool CRVNMinimalRendererRegistry::setCurrentDeviceWithUUID(const std::string& uuid, bool) {
  std::shared_ptr<CRVNRendererDevice> selected;
  {
    std::lock_guard lock(mutex_);
    const int64_t index = devicesList.indexOfDeviceWithUUID(uuid);
    if (index >= 0) {
      if (index == devicesList.getCurrentDeviceIndex()) return true;
      devicesList.setCurrentDeviceIndex(index);
      selected = devicesList.deviceAtIndex(index);
    }
  }
  if (!selected) {
    CRVNCommon::showAlertWithType(1, "Selected Media Renderer is no longer available.", "");
    return false;
  }
  CRVNLog(this, "Selecting Media Renderer");
  selected->setHasReceivedServicesData(false);
  CRVNNotifications::Post(CRVN_DEVICE_CHANGED);
  CRVNLog(this, format("Media Renderer device selected: %s", text(selected->friendlyName())));
  return true;
}

void CRVNMinimalRendererRegistry::play(std::shared_ptr<CRVNMediaItem>, bool,
                                       std::shared_ptr<const CRVNPlaybackOptions>) {
  logWithoutRenderer("play");
}
void CRVNMinimalRendererRegistry::togglePause() { logWithoutRenderer("togglePause"); }
void CRVNMinimalRendererRegistry::stop() { logWithoutRenderer("stop"); }
void CRVNMinimalRendererRegistry::seek(double) { logWithoutRenderer("seek"); }
void CRVNMinimalRendererRegistry::resetRenderer() { logWithoutRenderer("resetRenderer"); }
void CRVNMinimalRendererRegistry::removePlatinumRendererDevicesAndReload(bool) {
  logWithoutRenderer("removePlatinumRendererDevicesAndReload");
}

void CRVNMinimalRendererRegistry::observeDevicesList(const void* owner,
                                                     std::function<void(const DeviceList&)> callback) {
  std::lock_guard lock(mutex_);
  devicesListObservers.emplace_back(owner, std::move(callback));
}

int64_t CRVNMinimalRendererRegistry::indexWithFriendlyNameAndHost(
    const std::optional<std::string>& name, const std::optional<std::string>& host) const {
  int64_t found = -1;
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& device, int64_t index, bool& stop) {
        if (device->friendlyName() == name && device->host() == host) {
          found = index;
          stop = true;
        }
      });
  return found;
}

void CRVNMinimalRendererRegistry::logWithoutRenderer(const char* operation) {
  CRVNLog(this, format("WARNING: no renderer engine is installed; %s does nothing", operation));
}

void CRVNMinimalRendererRegistry::devicesListChanged() {
  std::vector<std::function<void(const DeviceList&)>> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : devicesListObservers) observers.push_back(entry.second);
  }
  const DeviceList devices = rendererDevices();
  for (const auto& observer : observers) observer(devices);
}

}  // namespace crvn

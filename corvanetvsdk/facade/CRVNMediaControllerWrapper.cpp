#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNModel/CRVNMediaFiltering.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {

const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : "(null)"; }

bool featureOn(bool (FeatureProtocol::*feature)() const) {
  const FeatureProtocol* features = CorvaneTVPrivate::sharedInstance().features();
  return features && (features->*feature)();
}

bool isSameHostFamily(const std::optional<std::string>& alias) {
  for (const char* sweeping :
       {"SonyTV", "PhilipsTV", "PanasonicTV", "ARCELIK", "HisenseTV", "TCLTV", "SharpTV", "ToshibaTV"})
    if (alias == sweeping) return true;
  return false;
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool hasNoKitData(const CRVNRendererDevice& device) {
  const auto type = device.mrType();
  return type == CRVNRendererType::Chromecast || type == CRVNRendererType::Roku ||
         type == CRVNRendererType::NativeApp || type == CRVNRendererType::RAZ ||
         device.alias() == "FireTVOON";
}

// Whether the renderer is of the device of that uuid at that host.
bool rendersAt(const CRVNMediaRenderer& renderer, const std::string& uuid, const std::string& host) {
  const auto device = renderer.rendererDevice();
  return renderer.uuid() == uuid && device && device->host().value_or("") == host;
}

}  // namespace

CRVNMediaControllerWrapper::CRVNMediaControllerWrapper(std::shared_ptr<CRVNUPnPControlPoint> controlPoint)
    : controlPoint_(controlPoint ? std::move(controlPoint) : std::make_shared<CRVNUPnPControlPoint>()) {
  NotificationCenter::defaultCenter().addObserver(this, CRVNNetworkingWiFiIPAddressChangedNotification,
                                                  nullptr,
                                                  [this](const Notification&) { wifiAddressChanged(); });
}

CRVNMediaControllerWrapper::~CRVNMediaControllerWrapper() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Membership.

void CRVNMediaControllerWrapper::addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device,
                                                  CRVNDeviceRoad road) {
  if (!device) {
    CRVNLog(this, "trying to add a 'nil' media renderer. I will ignore");
    return;
  }
  // What a device's arrival makes the program do and log (here and in the
  // observers of the list) is done for its host.
  const PeerLogScope peer(device->host().value_or(""));
  if (featureOn(&FeatureProtocol::FIRETV_SUPPORT)) {
    device = CRVNNeighbours::fireTVFinder()->FindNativePlayerOnDevice(device);
    if (!device) return;
  }
  if (featureOn(&FeatureProtocol::RAZ_SUPPORT) && featureOn(&FeatureProtocol::ROKU_SUPPORT) &&
      lowercase(device->manufacturer().value_or("")).find("roku") != std::string::npos)
    CRVNNeighbours::rokuFinder()->addRokuDevice(device);
  if (!CRVNCommon::EnvironmentVariableEnabled("CRVNShowAllDevices") &&
      featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT))
    device = CRVNNeighbours::samsungFinder()->FindNativePlayerOnDevice(device);
  if (!CRVNCommon::EnvironmentVariableEnabled("CRVNShowAllDevices") &&
      featureOn(&FeatureProtocol::LGNATIVE_SUPPORT))
    device = CRVNNeighbours::lgFinder()->FindNativePlayerOnDevice(device);
  if (!CRVNCommon::EnvironmentVariableEnabled("CRVNShowAllDevices") &&
      !CRVNRendererCapabilitiesManager::defaultManager().isMediaRendererSupported(*device)) {
    CRVNLogRemoteEvent(
        this,
        format("Ignoring unsupported Media Renderer (friendly name = %s, model name = %s, model "
               "number = %s, manufacturer = %s, model URL = %s)",
               text(device->friendlyName()), text(device->modelName()), text(device->modelNumber()),
               text(device->manufacturer()), text(device->modelURL())),
        false, "UNSUPPORTED_DEVICE");
    std::lock_guard lock(mutex_);
    if (std::none_of(unsupportedDevices.begin(), unsupportedDevices.end(),
                     [&](const auto& refused) { return refused.first == device; }))
      unsupportedDevices.emplace_back(device, road);
    return;
  }
  const std::string uuid = device->uuid().value_or("");
  if (auto holder = listedElsewhere(device)) {
    refuseRepeatedUUID(*device, *holder);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto current = devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
    const std::string currentName = current ? current->friendlyName().value_or("") : "";
    const std::string currentHost = current ? current->host().value_or("") : "";
    const std::string host = device->host().value_or("");
    // A new record replaces the one of its uuid at its host; one at another
    // host (a Cast receiver's look-alike) stays listed beside it.
    const bool replacesCurrent = current && current->matchesUUID(uuid) && currentHost == host;
    if (const int64_t former = devicesList.indexOfDeviceWithUUIDAtHost(uuid, host); former >= 0)
      devicesList.removeDeviceAtIndex(former);
    const int64_t newIndex = devicesList.addDevice(device);
    if (!uuid.empty()) listedBy_[{uuid, host}] = road;
    if (replacesCurrent) {
      // The new record of the current device becomes current, with its renderer.
      devicesList.setCurrentDeviceIndex(-1);
      selectIndex(newIndex, false);
    }
    std::erase_if(unsupportedDevices, [&](const auto& refused) { return refused.first == device; });
    renderersByHosts[device->host().value_or("")] = device;
    const auto type = device->mrType();
    if (type != CRVNRendererType::Chromecast && type != CRVNRendererType::Roku &&
        type != CRVNRendererType::NativeApp)
      controlPoint_->rememberUPnPDeviceWithUUID(uuid, device->location().value_or(""),
                                                device->modelName().value_or(""),
                                                device->friendlyName().value_or(""));
    initialDeviceSearching = false;
    // The current device follows its new record by uuid, even when that
    // comes with another name; any other keeps its name and host.
    if (current && !replacesCurrent)
      devicesList.setCurrentDeviceIndex(getDeviceIndexWithFriendlyNameAndHost(currentName, currentHost));
    // Only the application's choice selects a device that comes: the record
    // it chose, back in the list. Its uuid alone, which any host can repeat,
    // selects nothing.
    if (devicesList.getCurrentDeviceIndex() == -1 && chosen_.isChosen(device)) {
      selectIndex(newIndex, false);
      if (currentMediaRenderer_) currentMediaRenderer_->setPlaylist(currentMediaPlaylist_);
    }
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

void CRVNMediaControllerWrapper::removeDeviceWithUUIDAtHost(const std::string& uuid, const std::string& host,
                                                            CRVNDeviceRoad road) {
  if (uuid.empty()) return;
  {
    // A device of that uuid listed at another host, or by a road this one
    // does not take back from (the Cast receiver whose DIAL device says
    // goodbye), stays.
    std::lock_guard lock(mutex_);
    if (devicesList.indexOfDeviceWithUUID(uuid) >= 0 && !isListedBy(uuid, host, road)) return;
  }
  // So is what its leaving makes the program do.
  const PeerLogScope peer(host);
  if (featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT))
    CRVNNeighbours::samsungFinder()->WSDeviceRemovedWithDLNAUUID(uuid, host);
  bool removed = false;
  {
    std::lock_guard lock(mutex_);
    removed = isListedBy(uuid, host, road);
    auto current = devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
    // The current device left the network while its renderer ran: the user
    // is told, before the play ends. The finders also take devices back to
    // list others that stand for them; the Cast controller tells the loss of
    // its receivers itself, with what its session knows; a purge finishes
    // the renderer before it removes the devices.
    if (removed && road == CRVNDeviceRoad::controlPoint && current && current->matchesUUID(uuid) &&
        currentMediaRenderer_ && !currentMediaRenderer_->finishing())
      showCurrentDeviceLostAlert(*current);
    if (removed) removeLocked(uuid, host);
  }
  if (featureOn(&FeatureProtocol::FIRETV_SUPPORT))
    CRVNNeighbours::fireTVFinder()->removeDeviceWithDLNAUUID(uuid, host);
  if (removed) devicesListChanged();
}

void CRVNMediaControllerWrapper::removeLocked(const std::string& uuid, const std::string& host) {
  const int64_t index = devicesList.indexOfDeviceWithUUIDAtHost(uuid, host);
  if (index < 0) return;
  auto device = devicesList.deviceAtIndex(index);
  for (const auto& renderer : std::vector(mediaRenderersList))
    if (rendersAt(*renderer, uuid, host)) renderer->finish();
  CRVNMediaFiltering::sharedCRVNMediaFiltering().unregisterPlayerDevice(device);
  const int64_t currentIndex = devicesList.getCurrentDeviceIndex();
  auto current = devicesList.deviceAtIndex(currentIndex);
  const std::string currentName = current ? current->friendlyName().value_or("") : "";
  const std::string currentHost = current ? current->host().value_or("") : "";
  devicesList.removeDeviceAtIndex(index);
  listedBy_.erase({uuid, host});
  if (auto entry = renderersByHosts.find(host); entry != renderersByHosts.end() && entry->second == device)
    renderersByHosts.erase(entry);
  if (index == currentIndex) {
    CRVNLog(this, format("Media Renderer (current) device removed: %s", text(device->friendlyName())));
    unset();
  } else {
    CRVNLog(this, format("Media Renderer device removed: %s", text(device->friendlyName())));
    // The current index follows the current device; one that can no longer be found is cleared.
    devicesList.setCurrentDeviceIndex(
        current ? getDeviceIndexWithFriendlyNameAndHost(currentName, currentHost) : -1);
    if (current && devicesList.getCurrentDeviceIndex() < 0) unset();
  }
  CRVNNotifications::Post(CRVN_RENDERER_DEVICES_CHANGED);
  std::shared_ptr<CRVNRendererDevice> sameHost;
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& listed, int64_t, bool& stop) {
        if (listed->host().value_or("") == host) {
          sameHost = listed;
          stop = true;
        }
      });
  if (sameHost && isSameHostFamily(device->alias())) {
    removeLocked(sameHost->uuid().value_or(""), host);
    CRVNNeighbours::castSender()->reloadChromecastDevice();
  }
}

bool CRVNMediaControllerWrapper::isListedBy(const std::string& uuid, const std::string& host,
                                            CRVNDeviceRoad road) const {
  const auto listed = listedBy_.find({uuid, host});
  return devicesList.indexOfDeviceWithUUIDAtHost(uuid, host) >= 0 && listed != listedBy_.end() &&
         (listed->second == CRVNDeviceRoad::cast) == (road == CRVNDeviceRoad::cast);
}

std::shared_ptr<CRVNRendererDevice> CRVNMediaControllerWrapper::listedElsewhere(
    const std::shared_ptr<CRVNRendererDevice>& device) const {
  const std::string uuid = device->uuid().value_or("");
  if (uuid.empty()) return nullptr;
  const std::string host = device->host().value_or("");
  const bool cast = device->mrType() == CRVNRendererType::Chromecast;
  std::lock_guard lock(mutex_);
  std::shared_ptr<CRVNRendererDevice> holder;
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& listed, int64_t, bool& stop) {
        if (listed == device || listed->uuid() != uuid || listed->host().value_or("") == host) return;
        // Any host can copy a Cast receiver's name and uuid, and nothing tells
        // which one is the TV: each is listed, for the user to tell apart.
        if (cast || listed->mrType() == CRVNRendererType::Chromecast) return;
        holder = listed;
        stop = true;
      });
  return holder;
}

void CRVNMediaControllerWrapper::refuseRepeatedUUID(const CRVNRendererDevice& device,
                                                    const CRVNRendererDevice& listed) {
  const PeerLogScope peer(device.host().value_or(""));
  if (auto line = repeatedUUIDs_.refused(format(
          "WARNING: the device at %s (%s) repeats the uuid of \"%s\" at %s, which is listed; it is not "
          "listed",
          text(device.host()), device.className(), text(listed.friendlyName()), text(listed.host()))))
    CRVNLog(this, *line);
}

void CRVNMediaControllerWrapper::recheckUnsupportedDevices() {
  std::vector<std::pair<std::shared_ptr<CRVNRendererDevice>, CRVNDeviceRoad>> refused;
  {
    std::lock_guard lock(mutex_);
    refused = unsupportedDevices;
  }
  for (const auto& [device, road] : refused) addMediaRenderer(device, road);
}

// Selection.

bool CRVNMediaControllerWrapper::setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) {
  std::lock_guard lock(mutex_);
  const int64_t index = devicesList.indexOfDeviceWithUUID(uuid);
  if (index < 0) {
    showDeviceNoLongerAvailableAlert(uuid, nullptr);
    return false;
  }
  return selectIndex(index, silentInit);
}

bool CRVNMediaControllerWrapper::setCurrentDevice(const std::shared_ptr<CRVNRendererDevice>& device,
                                                  bool silentInit) {
  std::lock_guard lock(mutex_);
  const int64_t index = indexOfChoice(TargetDeviceChoice::of(device));
  if (index < 0) {
    showDeviceNoLongerAvailableAlert(device ? device->uuid().value_or("") : "", nullptr);
    return false;
  }
  return selectIndex(index, silentInit);
}

void CRVNMediaControllerWrapper::setChosenDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  std::lock_guard lock(mutex_);
  chosen_.choose(device);
  selectIndex(indexOfChoice(chosen_), false);
}

int64_t CRVNMediaControllerWrapper::indexOfChoice(const TargetDeviceChoice& choice) const {
  int64_t found = -1;
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& listed, int64_t index, bool& stop) {
        if (!choice.isChosen(listed)) return;
        found = index;
        stop = true;
      });
  return found;
}

bool CRVNMediaControllerWrapper::setCurrentDeviceIndex(int64_t index) {
  std::lock_guard lock(mutex_);
  return selectIndex(index, false);
}

void CRVNMediaControllerWrapper::unsetCurrentDevice() {
  std::lock_guard lock(mutex_);
  unset();
}

bool CRVNMediaControllerWrapper::selectIndex(int64_t index, bool silentInit) {
  if (index == devicesList.getCurrentDeviceIndex()) return true;
  if (index == -1) {
    unset();
    return true;
  }
  auto device = devicesList.deviceAtIndex(index);
  if (!device) return true;
  CRVNLog(this, "Selecting Media Renderer");
  device->setHasReceivedServicesData(false);
  if (currentMediaRenderer_)
    CRVNLog(this, format("Media Renderer deselected: %s", currentMediaRenderer_->friendlyName().c_str()));
  const std::string uuid = device->uuid().value_or("");
  std::shared_ptr<CRVNMediaRenderer> renderer;
  for (const auto& live : mediaRenderersList)
    if (rendersAt(*live, uuid, device->host().value_or("")) && !live->finishing()) renderer = live;
  if (!renderer) {
    PLT_DeviceDataReference deviceData;
    if (!hasNoKitData(*device)) {
      deviceData = controlPoint_->findRendererByUUID(uuid);
      if (!deviceData) {
        CRVNMediaFiltering::sharedCRVNMediaFiltering().unregisterPlayerDevice(device);
        const int64_t currentIndex = devicesList.getCurrentDeviceIndex();
        auto current = devicesList.deviceAtIndex(currentIndex);
        devicesList.removeDeviceAtIndex(index);
        listedBy_.erase({uuid, device->host().value_or("")});
        renderersByHosts.erase(device->host().value_or(""));
        // The current device stays current where the list moved it.
        if (current)
          devicesList.setCurrentDeviceIndex(getDeviceIndexWithFriendlyNameAndHost(
              current->friendlyName().value_or(""), current->host().value_or("")));
        showDeviceNoLongerAvailableAlert(uuid, device);
        return false;
      }
    }
    renderer = CRVNMediaRenderer::create(device, controlPoint_->mediaController(), deviceData);
    mediaRenderersList.push_back(renderer);
  }
  currentMediaRenderer_ = renderer;
  devicesList.setCurrentDeviceIndex(index);
  renderer->initRenderer(silentInit);
  CRVNLog(this,
          format("Media Renderer selected: %s with index %ld", text(device->friendlyName()), long(index)));
  CRVNNotifications::Post(CRVN_DEVICE_CHANGED);
  CRVNLog(this, format("Media Renderer device selected: %s", text(device->friendlyName())));
  static bool limitedSonyWarningShown = false;
  auto workarounds = CRVNRendererCapabilitiesManager::defaultManager().getWorkaroundsForDevice(*device);
  if (workarounds && workarounds->isWorkaroundEnabled("LimitedSonyTV") && !limitedSonyWarningShown) {
    limitedSonyWarningShown = true;
    CRVNCommon::showAlertWithType(1, "Sony TV",
                                  "You have selected a Sony TV as your TV Playout Device. Please be aware "
                                  "that because of restriction in the "
                                  "Sony TV software, this TV is not capable of playing any video other than "
                                  "MPEG2 files. Images and Audio will "
                                  "work fine.");
  }
  return true;
}

void CRVNMediaControllerWrapper::unset() {
  if (currentMediaRenderer_) {
    CRVNLog(this, format("Media Renderer deselected: %s", currentMediaRenderer_->friendlyName().c_str()));
    auto renderer = std::move(currentMediaRenderer_);
    currentMediaRenderer_.reset();
    if (!renderer->finishing()) renderer->finish();
  }
  devicesList.setCurrentDeviceIndex(-1);
  CRVNNotifications::Post(CRVN_DEVICE_CHANGED);
  CRVNLog(this, "Current Media Renderer device unset._currentDeviceIndex is -1");
}

void CRVNMediaControllerWrapper::showDeviceNoLongerAvailableAlert(
    const std::string& uuid, const std::shared_ptr<CRVNRendererDevice>& device) {
  const std::string title = device ? format("%s is no longer available", text(device->friendlyName()))
                                   : std::string("Selected Media Renderer is no longer available.");
  const std::string name = device ? device->friendlyName().value_or("") : "";
  const std::string host = device ? device->host().value_or("") : "";
  CRVNCommon::showAlertWithType(1, title, "", CRVNAlertSubject::lostDevice(uuid, name, host));
}

void CRVNMediaControllerWrapper::showCurrentDeviceLostAlert(const CRVNRendererDevice& device) {
  const std::string name = device.friendlyName().value_or("");
  // The words of a lost Cast receiver's alert: the advice holds for a TV of any family.
  CRVNCommon::showAlertWithType(
      kLostDeviceAlertType, format("%s is no longer available", name.empty() ? "The TV" : name.c_str()),
      ChromecastController::kLostReceiverMessage,
      CRVNAlertSubject::lostDevice(device.uuid().value_or(""), name, device.host().value_or("")));
}

// Queries.

CRVNRendererRegistry::DeviceList CRVNMediaControllerWrapper::rendererDevices() const {
  DeviceList devices;
  std::lock_guard lock(mutex_);
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& device, int64_t, bool&) { devices.push_back(device); });
  return devices;
}

std::shared_ptr<CRVNRendererDevice> CRVNMediaControllerWrapper::currentDevice() const {
  std::lock_guard lock(mutex_);
  return devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
}

int64_t CRVNMediaControllerWrapper::currentDeviceIndex() const {
  std::lock_guard lock(mutex_);
  return devicesList.getCurrentDeviceIndex();
}

int64_t CRVNMediaControllerWrapper::indexOfDeviceWithUUID(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  return devicesList.indexOfDeviceWithUUID(uuid);
}

std::shared_ptr<CRVNRendererDevice> CRVNMediaControllerWrapper::deviceAtIndex(int64_t index) const {
  std::lock_guard lock(mutex_);
  return devicesList.deviceAtIndex(index);
}

uint64_t CRVNMediaControllerWrapper::deviceCount() const {
  std::lock_guard lock(mutex_);
  return devicesList.count();
}

std::shared_ptr<CRVNRendererDevice> CRVNMediaControllerWrapper::rendererDeviceWithHost(
    const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto entry = renderersByHosts.find(host);
  return entry == renderersByHosts.end() ? nullptr : entry->second;
}

std::shared_ptr<CRVNMediaRenderer> CRVNMediaControllerWrapper::currentRenderer() const {
  std::lock_guard lock(mutex_);
  if (devicesList.getCurrentDeviceIndex() < 0) return nullptr;
  auto device = devicesList.deviceAtIndex(devicesList.getCurrentDeviceIndex());
  if (device && currentMediaRenderer_ &&
      device->friendlyName() != currentMediaRenderer_->rendererDevice()->friendlyName())
    CRVNLog(this, "WARNING: the current device and its renderer differ in name");
  return currentMediaRenderer_;
}

int64_t CRVNMediaControllerWrapper::getDeviceIndexWithFriendlyNameAndHost(const std::string& name,
                                                                          const std::string& host) const {
  int64_t found = -1;
  devicesList.enumerateUsingBlock(
      [&](const std::shared_ptr<CRVNRendererDevice>& device, int64_t index, bool& stop) {
        if (device->friendlyName().value_or("") == name && device->host().value_or("") == host) {
          found = index;
          stop = true;
        }
      });
  return found;
}

// Playback forwarding.

void CRVNMediaControllerWrapper::play(std::shared_ptr<CRVNMediaItem> item, bool force,
                                      std::shared_ptr<const CRVNPlaybackOptions> options) {
  playWithFlags(std::move(item), force ? 4 : 1, std::move(options));
}

void CRVNMediaControllerWrapper::playWithFlags(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                                               std::shared_ptr<const CRVNPlaybackOptions> options) {
  if (!canPlay()) return;
  if (auto renderer = currentRenderer())
    renderer->addPlaybackTask(std::move(item), flags, std::move(options));
  else
    CRVNLog(this, "Media renderer not found");
}

void CRVNMediaControllerWrapper::togglePause() {
  if (auto renderer = currentRenderer()) renderer->addPauseTask();
}

void CRVNMediaControllerWrapper::seek(double seconds) {
  if (!canPlay()) return;
  CRVNLog(this, format("Seek playback time: %f", seconds));
  if (auto renderer = currentRenderer()) renderer->addSeekTask(seconds);
}

void CRVNMediaControllerWrapper::stop() {
  if (auto renderer = currentRenderer()) renderer->stopRenderer();
}

void CRVNMediaControllerWrapper::stopWithLogo() {
  if (auto renderer = currentRenderer()) renderer->stopWithLogo();
}

void CRVNMediaControllerWrapper::resetRenderer() {
  if (auto renderer = currentRenderer()) renderer->resetRenderer();
}

std::shared_ptr<CRVNMediaPlayList> CRVNMediaControllerWrapper::currentMediaPlaylist() const {
  std::lock_guard lock(mutex_);
  return currentMediaPlaylist_;
}

void CRVNMediaControllerWrapper::setCurrentMediaPlaylist(std::shared_ptr<CRVNMediaPlayList> playlist) {
  std::lock_guard lock(mutex_);
  currentMediaPlaylist_ = std::move(playlist);
}

void CRVNMediaControllerWrapper::setAutoplay(int32_t mode) {
  std::lock_guard lock(mutex_);
  autoplay_ = static_cast<CRVNAutoplayMode>(mode);
}

CRVNAutoplayMode CRVNMediaControllerWrapper::autoplay() const {
  std::lock_guard lock(mutex_);
  return autoplay_;
}

// An empty URI is none: the next renderer takes nothing over.
void CRVNMediaControllerWrapper::setLastRequestedURI(const std::string& uri) {
  std::lock_guard lock(mutex_);
  if (uri.empty())
    lastRequestedURI.reset();
  else
    lastRequestedURI = uri;
}

void CRVNMediaControllerWrapper::setLastRequestedMediaItem(std::shared_ptr<CRVNMediaItem> item) {
  std::lock_guard lock(mutex_);
  lastRequestedMediaItem = std::move(item);
}

std::optional<std::pair<std::string, std::shared_ptr<CRVNMediaItem>>>
CRVNMediaControllerWrapper::takeLastRequested() {
  std::lock_guard lock(mutex_);
  if (!lastRequestedURI) return std::nullopt;
  auto taken = std::make_pair(std::move(*lastRequestedURI), std::move(lastRequestedMediaItem));
  lastRequestedURI.reset();
  lastRequestedMediaItem.reset();
  return taken;
}

void CRVNMediaControllerWrapper::storePlaybackInfoForMediaRenderer(const CRVNMediaRenderer& renderer) {
  std::lock_guard lock(mutex_);
  auto playlist = renderer.playlist();
  if (playlist)
    storedPlaylists[renderer.uuid()] = playlist;
  else
    storedPlaylists.erase(renderer.uuid());
  CRVNLog(this, format("Stored playlist %p for CRVNMediaRenderer %s (%s)", static_cast<void*>(playlist.get()),
                       renderer.friendlyName().c_str(), renderer.uuid().c_str()));
}

std::shared_ptr<CRVNMediaPlayList> CRVNMediaControllerWrapper::storedPlaylistForMediaRenderer(
    const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  auto entry = storedPlaylists.find(uuid);
  return entry == storedPlaylists.end() ? nullptr : entry->second;
}

void CRVNMediaControllerWrapper::clearPlaybackInfoForRenderer(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  storedPlaylists.erase(uuid);
  CRVNLog(this, format("Removed playlist for CRVNMediaRenderer (%s)", uuid.c_str()));
}

void CRVNMediaControllerWrapper::haltPlaybackInBackgroundMode() {
  for (const auto& renderer : liveRenderers()) {
    storePlaybackInfoForMediaRenderer(*renderer);
    renderer->haltPlayback();
  }
}

void CRVNMediaControllerWrapper::restoreHaltedPlayback() {
  auto renderer = currentRenderer();
  if (!renderer) return;
  auto playlist = storedPlaylistForMediaRenderer(renderer->uuid());
  if (!playlist) return;
  CRVNNotifications::Post(CRVN_SET_RENDERER_PLAYLIST, playlist, true);
  clearPlaybackInfoForRenderer(renderer->uuid());
}

// Renderer bookkeeping.

void CRVNMediaControllerWrapper::removeMediaRendererWithUUID(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(mediaRenderersList.begin(), mediaRenderersList.end(), [&](const auto& renderer) {
    return renderer->uuid() == uuid && renderer->finishing();
  });
  if (found == mediaRenderersList.end()) {
    CRVNLog(this, format("Media Renderer NOT moved (not found): %s", uuid.c_str()));
    return;
  }
  CRVNLog(this, format("Media Renderer moved to dead renderers: %s", (*found)->friendlyName().c_str()));
  deadMediaRenderers.push_back(*found);
  if (deadMediaRenderers.size() > kMaxDeadRenderers) deadMediaRenderers.erase(deadMediaRenderers.begin());
  mediaRenderersList.erase(found);
}

size_t CRVNMediaControllerWrapper::liveRendererCount() const {
  std::lock_guard lock(mutex_);
  return mediaRenderersList.size();
}

size_t CRVNMediaControllerWrapper::deadRendererCount() const {
  std::lock_guard lock(mutex_);
  return deadMediaRenderers.size();
}

std::vector<std::shared_ptr<CRVNMediaRenderer>> CRVNMediaControllerWrapper::liveRenderers() const {
  std::lock_guard lock(mutex_);
  return mediaRenderersList;
}

void CRVNMediaControllerWrapper::handleActionResponseTimeout(const PLT_DeviceDataReference& device) {
  CRVNLog(this, "handleActionResponseTimeout");
  mainQueue().async([] {
    CRVNCommon::showAlertWithType(1, "Error occurred",
                                  "We didn't get a response from your play-out device. Please check your "
                                  "network connection and try again.");
  });
  if (!device) return;
  // The reference is held until both calls have used it.
  const PLT_DeviceDataReference held = device;
  controlPoint_->removeDeviceByReference(held);
  controlPoint_->inspectDeviceAgain(held);
}

void CRVNMediaControllerWrapper::removeDeviceFromPlt(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (device && device->uuid()) controlPoint_->removeDeviceByUUID(*device->uuid());
}

// Refresh.

void CRVNMediaControllerWrapper::removePlatinumRendererDevicesAndReload(bool reload) {
  if (featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT)) CRVNNeighbours::samsungFinder()->resetDeviceList();
  if (featureOn(&FeatureProtocol::LGNATIVE_SUPPORT)) CRVNNeighbours::lgFinder()->resetDeviceList();
  if (featureOn(&FeatureProtocol::CHROMECAST_SUPPORT)) CRVNNeighbours::castSender()->reloadChromecastDevice();
  if (featureOn(&FeatureProtocol::RAZ_SUPPORT)) CRVNNeighbours::relayFinder()->reloadDevices();
  removePlatinumRendererDevicesAndReloadSynchronized(reload, false);
}

// The current index and renderer change when the control point reports the
// removal of the current device.
void CRVNMediaControllerWrapper::removePlatinumRendererDevicesAndReloadSynchronized(bool reload,
                                                                                    bool synchronized) {
  std::shared_ptr<CRVNMediaRenderer> current;
  {
    std::lock_guard lock(mutex_);
    initialDeviceSearching = true;
    current = currentMediaRenderer_;
  }
  if (current) current->finish();
  if (controlPoint_) controlPoint_->removeRendererRootDevices(reload, synchronized);
}

void CRVNMediaControllerWrapper::wifiAddressChanged() {
  // Once the services have stopped the control point (as they do at quit), a
  // network change neither retires the renderers nor searches again.
  if (!controlPoint_->isRunning()) return;
  if (featureOn(&FeatureProtocol::ROKU_SUPPORT)) CRVNNeighbours::rokuFinder()->resetDeviceList();
  removePlatinumRendererDevicesAndReload(true);
}

void CRVNMediaControllerWrapper::observeDevicesList(const void* owner,
                                                    std::function<void(const DeviceList&)> callback) {
  std::lock_guard lock(mutex_);
  devicesListObservers.emplace_back(owner, std::move(callback));
}

void CRVNMediaControllerWrapper::devicesListChanged() {
  std::vector<std::function<void(const DeviceList&)>> observers;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : devicesListObservers) observers.push_back(entry.second);
  }
  const DeviceList devices = rendererDevices();
  for (const auto& observer : observers) observer(devices);
}

}  // namespace crvn

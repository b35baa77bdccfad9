#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <boost/url/parse.hpp>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"
#include "corvanetvsdk/facade/CRVNMoviePlayerObserver.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
using Device = CorvaneTV_DevicesAndMedia::Device;
constexpr const char* kFireTVFling = "FireTVFling";
constexpr float kDefaultVolume = 0.4f;

std::shared_ptr<CRVNRendererRegistry> registry() {
  return CRVNServiceManager::defaultManager().mediaControllerWrapper();
}

bool featureOn(bool (FeatureProtocol::*feature)() const) {
  const FeatureProtocol* record = CorvaneTVPrivate::sharedInstance().features();
  return record && (record->*feature)();
}

std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

std::string upper(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return value;
}

// Equal texts, both present.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && *a == *b;
}

// Makes the device's record (its uuid at its host) the registry's current
// device. A record that is not registered (any more) stays unselected, and
// the registry keeps the one selected before: a record of its uuid from
// another host is another device.
bool makeCurrent(const Device& device) {
  if (!device) return false;
  if (registry()->setCurrentDevice(device, false)) return true;
  CRVNLog(&CorvaneTV_DevicesAndMedia::sharedInstance(),
          format("WARNING: %s is not registered; the request is not passed on",
                 text(device->friendlyName()).c_str()));
  return false;
}

// Whether the registry lists the device's record (its uuid at its host).
bool isRegistered(const Device& device) {
  return TargetDeviceChoice::of(device).findIn(registry()->rendererDevices()) != nullptr;
}

// A play request must name what to play: an empty URL is not passed on.
bool hasURL(const std::string& url, const Device& device) {
  if (!url.empty()) return true;
  CRVNLog(&CorvaneTV_DevicesAndMedia::sharedInstance(),
          format("WARNING: no URL to play on %s; the request is not passed on",
                 device ? text(device->friendlyName()).c_str() : "(no device)"));
  return false;
}

// Whole seconds of a position, the fraction cut off; 0 for what is not a position.
uint64_t wholeSeconds(double position) {
  if (!(position > 0)) return 0;
  if (position >= double(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(position);
}

bool isReceiverApp(const Device& device) {
  return device->mrType() == CRVNRendererType::NativeApp &&
         (featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT) ||
          featureOn(&FeatureProtocol::LGNATIVE_SUPPORT));
}

// The file name of a splash image: the URL's last path component without
// the URL's parameter string (the ';' before it stays).
std::string splashFilename(const std::string& url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return "";
  std::string name;
  for (const std::string& segment : parsed->segments())
    if (!segment.empty()) name = segment;
  const auto semicolon = name.find(';');
  if (semicolon == std::string::npos || semicolon + 1 == name.size()) return name;
  const std::string parameters = name.substr(semicolon + 1);
  for (auto at = name.find(parameters); at != std::string::npos; at = name.find(parameters, at))
    name.erase(at, parameters.size());
  return name;
}
}  // namespace

CorvaneTV_DevicesAndMedia::DeviceList CorvaneTV_DevicesAndMedia::detectedMediaRenderers() {
  DeviceList devices = registry()->rendererDevices();
  auto local = std::make_shared<CRVNRendererDevice>();
  local->setUuid(std::string(kLocalDeviceUUID));
  devices.push_back(std::move(local));
  return devices;
}

CorvaneTV_DevicesAndMedia::DeviceList CorvaneTV_DevicesAndMedia::detectedMediaRenderersForAliases(
    const std::vector<std::string>& aliases) {
  auto preference = [&](const std::optional<std::string>& alias) {
    return alias ? size_t(std::find(aliases.begin(), aliases.end(), *alias) - aliases.begin())
                 : aliases.size();
  };
  DeviceList result;
  const DeviceList devices = registry()->rendererDevices();
  for (size_t i = 0; i < devices.size(); ++i) {
    const Device& device = devices[i];
    CRVNLog(&sharedInstance(),
            format("Renderer device at index [%d] : friendlyName: \"%s\": host \"%s\", alias \"%s\", "
                   "description: %s",
                   int(i), text(device->friendlyName()).c_str(), text(device->host()).c_str(),
                   text(device->alias()).c_str(), device->description().c_str()));
    if (preference(device->alias()) >= aliases.size()) continue;
    bool duplicate = false;
    for (Device& entry : result) {
      const bool fling = device->alias() == kFireTVFling || entry->alias() == kFireTVFling;
      const bool same = (fling && sameText(device->friendlyName(), entry->friendlyName())) ||
                        (entry->alias() != kFireTVFling && sameText(device->host(), entry->host()));
      if (!same) continue;
      duplicate = true;
      if (preference(device->alias()) < preference(entry->alias())) entry = device;
    }
    if (!duplicate) result.push_back(device);
  }
  return result;
}

Device CorvaneTV_DevicesAndMedia::rendererByUUID(const std::string& uuid) {
  for (const Device& device : detectedMediaRenderers())
    if (device->uuid() == uuid) return device;
  return nullptr;
}

Device CorvaneTV_DevicesAndMedia::rendererByhostAndAlias(const std::string& host, const std::string& alias) {
  for (const Device& device : detectedMediaRenderers())
    if (device->host() == host && device->alias() == alias) return device;
  return nullptr;
}

void CorvaneTV_DevicesAndMedia::setChosenDevice(const Device& device) {
  registry()->setChosenDevice(device);
  CRVNNeighbours::castSender()->setChosenDevice(device);
}

void CorvaneTV_DevicesAndMedia::refreshDevices() { CRVNServiceManager::defaultManager().refreshDevices(); }
void CorvaneTV_DevicesAndMedia::lookForKnownDevices() {
  CRVNServiceManager::defaultManager().lookForKnownDevices();
}
void CorvaneTV_DevicesAndMedia::resetRenderer() { registry()->resetRenderer(); }
void CorvaneTV_DevicesAndMedia::terminateAllServices() {
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

void CorvaneTV_DevicesAndMedia::playMediaFromLocation(const std::string& url, const Device& device,
                                                      const std::string& location, Options options) {
  playMediaFromLocationWithDuration(url, device, location, 0, std::move(options));
}

void CorvaneTV_DevicesAndMedia::playMediaFromLocationWithDuration(const std::string& url,
                                                                  const Device& device,
                                                                  const std::string& location,
                                                                  double duration, Options options) {
  if (!hasURL(url, device)) return;
  sharedInstance().changePlaybackCompleted(false);
  if (device && device->respondsTo(CRVNPlayerPresentationMember::setPlaybackURL)) device->setPlaybackURL(url);
  if (!makeCurrent(device)) return;
  CRVNMoviePlayerObserver::sharedInstance().transferPlaybackToCurrentRenderer(url, 0, duration, location,
                                                                              std::move(options));
}

void CorvaneTV_DevicesAndMedia::playMediaFromExtension(const std::string& url, const Device& device,
                                                       bool fromExtension, Options options) {
  playMediaFromExtensionDuration(url, device, fromExtension, 0, std::move(options));
}

void CorvaneTV_DevicesAndMedia::playMediaFromExtensionDuration(const std::string& url, const Device& device,
                                                               bool fromExtension, int64_t duration,
                                                               Options options) {
  if (!hasURL(url, device)) return;
  sharedInstance().changePlaybackCompleted(false);
  if (device && device->respondsTo(CRVNPlayerPresentationMember::setPlaybackURL)) device->setPlaybackURL(url);
  if (!makeCurrent(device)) return;
  if (fromExtension) CRVNServiceManager::defaultManager().stopDeviceDiscovery();
  if (auto renderer = registry()->currentMediaRenderer()) {
    renderer->setStopRetry(false);
    renderer->setRetryFlag(false);
  }
  CRVNMoviePlayerObserver::sharedInstance().transferPlaybackToCurrentRenderer(url, 0, double(duration), "/",
                                                                              std::move(options));
}

void CorvaneTV_DevicesAndMedia::playImage(const std::string& url, const Device& device, int64_t duration,
                                          Options options) {
  if (!makeCurrent(device)) return;
  if (auto renderer = registry()->currentMediaRenderer()) {
    auto playlist = renderer->playlist();
    auto playing = playlist ? playlist->currentMediaItem() : nullptr;
    if (playing && playing->uri() == url) return;
  }
  auto item = std::make_shared<CRVNMediaItem>(url, std::string("Splash"), duration);
  item->setMediaType(CRVNMediaType::Photo);
  item->setIsSplash(true);
  item->setFilename(splashFilename(url));
  registry()->play(item, true, std::move(options));
}

void CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(const Device& device) {
  if (!device) return;
  const CRVNRendererType type = device->mrType();
  if (featureOn(&FeatureProtocol::CHROMECAST_SUPPORT) && type == CRVNRendererType::Chromecast) {
    CRVNNeighbours::castSender()->pause();
  } else if (featureOn(&FeatureProtocol::ROKU_SUPPORT) && type == CRVNRendererType::Roku) {
    CRVNNeighbours::rokuFinder()->pauseMediaOnDevice(device);
  } else if (isReceiverApp(device)) {
    if (device->alias() == "LGTVNative")
      CRVNNeighbours::lgFinder()->pauseMediaOnDevice(device);
    else
      CRVNNeighbours::samsungFinder()->pauseMediaOnDevice(device);
  } else if (makeCurrent(device)) {
    registry()->togglePause();
  }
}

void CorvaneTV_DevicesAndMedia::seekMedia(const std::string& /*media*/, const Device& device,
                                          double position) {
  if (!device) return;
  const CRVNRendererType type = device->mrType();
  if (featureOn(&FeatureProtocol::CHROMECAST_SUPPORT) && type == CRVNRendererType::Chromecast) {
    CRVNNeighbours::castSender()->seekToPosition(position);
  } else if (featureOn(&FeatureProtocol::ROKU_SUPPORT) && type == CRVNRendererType::Roku) {
    CRVNNeighbours::rokuFinder()->seekMedia(wholeSeconds(position), device);
  } else if (isReceiverApp(device)) {
    if (upper(text(device->alias())) == "LGTVNATIVE")
      CRVNNeighbours::lgFinder()->seekMedia(wholeSeconds(position), device);
    else
      CRVNNeighbours::samsungFinder()->seekMedia(wholeSeconds(position), device);
  } else {
    sharedInstance().changePlaybackCompleted(false);
    registry()->seek(position);
  }
}

void CorvaneTV_DevicesAndMedia::stopMediaOnDevice(const Device& device, bool forceReset) {
  if (!device) return;
  const std::string alias = upper(text(device->alias()));
  if (alias == "FIRETVDIAL" || alias == "FIRETVFLING") return;
  // The registry's stop acts on the current device: only when this one is it.
  // A device that is gone raises no alert.
  const bool registered = isRegistered(device);
  if (!registered)
    CRVNLog(&sharedInstance(), format("%s is no longer registered: the registry has nothing to stop on it",
                                      text(device->friendlyName()).c_str()));
  const bool current = registered && makeCurrent(device);
  const CRVNRendererType type = device->mrType();
  if (type == CRVNRendererType::DLNA) {
    if (current) stopMediaOnCurrentDevice();
  } else {
    if (current) {
      registry()->stop();
      if (auto playlist = registry()->currentMediaPlaylist()) playlist->removeAllItems();
    }
    if (type == CRVNRendererType::Chromecast) {
      stopScreenGrabbing();
      // A receiver off the lists while its session reconnects still plays
      // what the session started: its controller stops it.
      if (!registered && !forceReset) CRVNNeighbours::castSender()->stopChromecastDevice(device);
      if (forceReset) CRVNNeighbours::castSender()->disconnectChromecastDevice(device);
    } else if (alias == "LGTVNATIVE") {
      CRVNServiceManager::defaultManager().refresh();
      CRVNNeighbours::lgFinder()->stopMediaOnDevice(device);
    }
  }
  auto lg = CRVNNeighbours::lgFinder();
  if (lg->isLGTVWSDevice(device)) lg->playStopped(device);
}

void CorvaneTV_DevicesAndMedia::withdrawMedia(const std::string& url) {
  CRVNMoviePlayerObserver::withdrawPlayback(url);
}

void CorvaneTV_DevicesAndMedia::stopMediaOnCurrentDevice() {
  registry()->stop();
  if (auto playlist = registry()->currentMediaPlaylist()) playlist->removeAllItems();
  if (auto renderer = registry()->currentMediaRenderer()) {
    renderer->setStopRetry(true);
    renderer->setRetryFlag(false);
  }
}

void CorvaneTV_DevicesAndMedia::setVolume(float volume) {
  if (auto renderer = registry()->currentMediaRenderer()) renderer->setVolume(volume);
}

void CorvaneTV_DevicesAndMedia::setMute(bool mute) {
  auto renderer = registry()->currentMediaRenderer();
  if (renderer && renderer->mute() != mute) renderer->addToggleMuteTask();
}

void CorvaneTV_DevicesAndMedia::volumeForDevice(const Device& /*device*/) {
  if (auto renderer = registry()->currentMediaRenderer()) renderer->addChangeVolumeTask(kDefaultVolume);
}

bool CorvaneTV_DevicesAndMedia::doesSupportCMAF(const Device& device) {
  if (!device) return false;
  const auto alias = device->alias();
  std::shared_ptr<CRVNReceiverAppTV> television;
  if (alias == "LGTVNative") {
    television = CRVNNeighbours::lgFinder()->deviceWithHost(text(device->host()));
  } else if (alias == "SamsungTVNative" && device->respondsTo(CRVNPlayerPresentationMember::getDLNAUUID)) {
    if (auto dlnaUUID = device->getDLNAUUID())
      television = CRVNNeighbours::samsungFinder()->deviceWithDLNAUUID(*dlnaUUID);
  }
  if (television) return television->doesSupportCMAF();
  return device->mrType() == CRVNRendererType::Chromecast || alias == "OONCMAFLG";
}

void CorvaneTV_DevicesAndMedia::installRokuPlayerOnDevice(const Device& device) {
  if (device && featureOn(&FeatureProtocol::ROKU_SUPPORT) && device->mrType() == CRVNRendererType::Roku)
    CRVNNeighbours::rokuFinder()->installPlayerOnDevice(device);
}

void CorvaneTV_DevicesAndMedia::installSamsungNativeAppOnDevice(const std::string& host) {
  if (featureOn(&FeatureProtocol::SAMSUNGNATIVE_SUPPORT))
    CRVNNeighbours::samsungFinder()->installSamsungAppOnDevice(host);
}

void CorvaneTV_DevicesAndMedia::launchLGAppstoreIfNotInstalled(const std::string& host) {
  if (auto television = CRVNNeighbours::lgFinder()->deviceWithHost(host))
    television->launchAppStoreIfNotInstalled();
}

void CorvaneTV_DevicesAndMedia::stopScreenGrabbing() { CRVNNeighbours::hlsStore()->stopScreenGrabbing(); }

}  // namespace crvn

#include "corvanetvsdk/tvapps/LGTVWSFinder.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/SSDPDiscoveryProvider.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

std::shared_ptr<LGTVWSFinder> LGTVWSFinder::onlyInstance() {
  static const std::shared_ptr<LGTVWSFinder> instance = [] {
    std::shared_ptr<LGTVWSFinder> finder(new LGTVWSFinder());
    finder->downloadLGNativeAppSupportFile();
    return finder;
  }();
  return instance;
}

void LGTVWSFinder::setRendererRegistry(RendererRegistry registry) {
  std::lock_guard lock(registryMutex_);
  registry_ = std::move(registry);
}

// Registry changes run on the main queue in the order handed over; a step
// called on the main queue runs at once.
void LGTVWSFinder::onMain(std::function<void(const RendererRegistry&)> step) {
  auto self = shared_from_this();
  auto run = [self, step = std::move(step)] {
    RendererRegistry registry;
    {
      std::lock_guard lock(self->registryMutex_);
      registry = self->registry_;
    }
    step(registry);
  };
  if (mainQueue().isCurrent())
    run();
  else
    mainQueue().async(std::move(run));
}

void LGTVWSFinder::startConnectSDKSearch() {
  CRVNLog(this, "LGTVWSF : startConnectSDKSearch");
  auto provider = SSDPDiscoveryProvider::create();
  provider->setDelegate(weak_from_this());
  {
    std::lock_guard lock(listMutex_);
    if (discoveryManager) discoveryManager->stopDiscovery();
    discoveryManager = provider;
  }
  provider->startDiscovery();
}

void LGTVWSFinder::didFindWebOSService(const WebOSFoundService& service) {
  CRVNLog(this, format("LGTVWSFinder didFindWebOSService with address %s", service.address.c_str()));
  if (service.address.empty()) return;
  // The LG device lives on the main queue: it is made there, and the
  // registry's removals and the addition follow in order without waiting.
  auto self = shared_from_this();
  mainQueue().async([self, service] {
    std::shared_ptr<LGTVWSDevice> relayDevice;
    {
      std::lock_guard lock(self->listMutex_);
      for (auto it = self->LGTVWSDevices.begin(); it != self->LGTVWSDevices.end(); ++it) {
        if ((*it)->host().value_or("") != service.address) continue;
        if (!(*it)->razDevice()) {
          CRVNLog(self.get(), "Already have a matching device");
          return;
        }
        relayDevice = *it;
        self->LGTVWSDevices.erase(it);
        break;
      }
    }
    if (relayDevice) {
      CRVNLog(self.get(), "has a matching RAZ device");
      if (auto uuid = relayDevice->uuid())
        self->onMain([uuid, host = relayDevice->host().value_or("")](const RendererRegistry& registry) {
          if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(*uuid, host);
        });
    }
    auto device = LGTVWSDevice::initWithService(service, nullptr);
    if (!device) return;
    {
      std::lock_guard lock(self->listMutex_);
      self->LGTVWSDevices.push_back(device);
    }
    CRVNLog(self.get(), "device added to LGTVWSDevices");
    RendererRegistry registry;
    {
      std::lock_guard lock(self->registryMutex_);
      registry = self->registry_;
    }
    auto dlna = registry.rendererDeviceWithHost ? registry.rendererDeviceWithHost(service.address) : nullptr;
    if (!dlna) {
      CRVNLog(self.get(), "We found the service before we found the DLNA Device");
      return;
    }
    CRVNLog(self.get(), "DLNA was discovered first");
    device->setDLNAuuid(dlna->uuid());
    device->setIsCurrentDevice(dlna->isCurrentDevice());
    device->setModelDescription(dlna->modelDescription());
    if (auto uuid = dlna->uuid())
      if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(*uuid, dlna->host().value_or(""));
    if (registry.addMediaRenderer) registry.addMediaRenderer(device);
  });
}

void LGTVWSFinder::addDeviceFromRAZ(const std::shared_ptr<RAZDevice>& player) {
  if (!player) return;
  const std::string host = player->host().value_or("");
  CRVNLog(this, format("addDeviceFromRAZ address %s", host.c_str()));
  // The relay client calls from its own queue; LG devices live on the main queue.
  auto self = shared_from_this();
  mainQueue().async([self, player, host] {
    if (self->deviceWithHost(host)) return;
    CRVNLog(self.get(), "RAZ device found first");
    auto device = LGTVWSDevice::initWithRAZDevice(player, nullptr);
    if (!device) return;
    std::lock_guard lock(self->listMutex_);
    self->LGTVWSDevices.push_back(device);
  });
}

void LGTVWSFinder::didLoseWebOSService(const WebOSFoundService& service) {
  auto self = shared_from_this();
  mainQueue().async([self, service] {
    std::shared_ptr<LGTVWSDevice> lost;
    {
      std::lock_guard lock(self->listMutex_);
      for (auto it = self->LGTVWSDevices.begin(); it != self->LGTVWSDevices.end(); ++it) {
        if ((*it)->serviceUuid().value_or("") != service.uuid) continue;
        lost = *it;
        self->LGTVWSDevices.erase(it);
        break;
      }
    }
    if (!lost) return;
    lost->closeSocket();
    if (auto uuid = lost->uuid())
      self->onMain([uuid, host = lost->host().value_or("")](const RendererRegistry& registry) {
        if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(*uuid, host);
      });
  });
}

std::shared_ptr<CRVNRendererDevice> LGTVWSFinder::FindNativePlayerOnDevice(
    std::shared_ptr<CRVNRendererDevice> device) {
  if (!device || std::dynamic_pointer_cast<LGTVWSDevice>(device)) return device;
  auto lg = deviceWithHost(device->host().value_or(""));
  if (!lg) return device;
  lg->setDLNAuuid(device->uuid());
  lg->setIsCurrentDevice(device->isCurrentDevice());
  lg->setModelDescription(device->modelDescription());
  // Without an identity the LG device could not be found in the registry again.
  if (!lg->uuid()) return device;
  return lg;
}

void LGTVWSFinder::LGTVWSDeviceDidBecomeActive(const std::shared_ptr<LGTVWSDevice>& device) {
  if (!device) return;
  CRVNLog(this, format("LGTVWSDeviceDidBecomeActive address %s", device->host().value_or("").c_str()));
  if (device->isActiveLGTVWSDevice) return;
  device->setIsActiveLGTVWSDevice(true);
  if (renderingDevice && renderingDevice->host() == device->host()) {
    pendingDevice = device;
    return;
  }
  addToRegistry(device);
}

void LGTVWSFinder::LGTVWSDeviceRemoved(const std::shared_ptr<LGTVWSDevice>& device) {
  {
    std::lock_guard lock(listMutex_);
    std::erase(LGTVWSDevices, device);
  }
  if (device && device->isActiveLGTVWSDevice)
    if (auto uuid = device->uuid())
      onMain([uuid, host = device->host().value_or("")](const RendererRegistry& registry) {
        if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(*uuid, host);
      });
}

bool LGTVWSFinder::isVersionAvailableForNativeApp(double version) const {
  std::lock_guard lock(supportListMutex_);
  if (!lgNativeAppSupportList) return true;
  for (const auto& entry : *lgNativeAppSupportList) {
    std::optional<double> supported = entry.asDouble();
    if (!supported && entry.asString()) {
      char* end = nullptr;
      const double parsed = std::strtod(entry.asString()->c_str(), &end);
      if (end && *end == '\0' && end != entry.asString()->c_str()) supported = parsed;
    }
    if (!supported) continue;
    if (version + 0.0010000000474974513 > *supported && *supported + 0.499 > version) return true;
  }
  return false;
}

void LGTVWSFinder::setSupportList(std::optional<Array> list) {
  std::lock_guard lock(supportListMutex_);
  lgNativeAppSupportList = std::move(list);
}

void LGTVWSFinder::downloadLGNativeAppSupportFile() {
  const std::string host = CRVNSettings::lgSupportListHost();
  if (host.empty()) {
    CRVNLog(this,
            "lgNativeAppSupportListURL: none (no host is set); every webOS version counts as supported");
    return;
  }
  HttpRequest request{.url = host + kSupportListPath,
                      .maxResponseBytes = kMaxSupportListBytes,
                      .caFile = CRVNSettings::trustedCAFile()};
  HttpClient::performAsync(std::move(request), [weak = weak_from_this()](HttpResponse response) {
    mainQueue().async([weak, response = std::move(response)] {
      auto self = weak.lock();
      if (!self) return;
      if (!response.transportOk())
        return CRVNLog(self.get(), format("Failed to download LG Native app support list with error: %s",
                                          response.error.c_str()));
      if (!response.ok())
        return CRVNLog(self.get(),
                       format("Failed to download LG Native app support list with error: HTTP status %d",
                              response.status));
      if (response.body.empty())
        return CRVNLog(self.get(), "downloadLGNativeAppSupportFile: downloaded data = nil");
      CRVNLog(self.get(), format("downloadLGNativeAppSupportFile : downloaded %lu bytes",
                                 static_cast<unsigned long>(response.body.size())));
      const auto json = parseJson(response.body);
      if (!json) return CRVNLog(self.get(), "Error parsing JSON: not a JSON document");
      const Array* entries = json->asArray();
      if (!entries) return;
      Array list;
      for (const auto& entry : *entries) {
        if (list.size() >= kMaxSupportListEntries) break;
        CRVNLog(self.get(),
                format("downloadLGNativeAppSupportFile : supportedVersion [%s]",
                       (entry.asString() ? *entry.asString() : writeJson(entry).value_or("")).c_str()));
        list.push_back(entry);
      }
      self->setSupportList(std::move(list));
    });
  });
}

std::shared_ptr<LGTVWSDevice> LGTVWSFinder::deviceWithHost(const std::string& host) const {
  std::lock_guard lock(listMutex_);
  for (auto it = LGTVWSDevices.rbegin(); it != LGTVWSDevices.rend(); ++it)
    if ((*it)->host().value_or("") == host) return *it;
  return nullptr;
}

std::vector<std::shared_ptr<LGTVWSDevice>> LGTVWSFinder::devices() const {
  std::lock_guard lock(listMutex_);
  return LGTVWSDevices;
}

void LGTVWSFinder::initStarted(const std::shared_ptr<CRVNRendererDevice>& device) {
  renderingDevice = device;
  CRVNLog(this, "initStarted");
}

void LGTVWSFinder::playStopped(const std::shared_ptr<CRVNRendererDevice>& /*device*/) {
  CRVNLog(this, "playStopped LGTVWSFinder");
  renderingDevice = nullptr;
  if (auto pending = std::move(pendingDevice)) {
    pendingDevice = nullptr;
    addToRegistry(pending);
  }
}

void LGTVWSFinder::resetDeviceList() {
  std::vector<std::pair<std::string, std::string>> listed;
  {
    std::lock_guard lock(listMutex_);
    for (const auto& device : LGTVWSDevices)
      if (auto uuid = device->uuid(); uuid && !uuid->empty())
        listed.emplace_back(*uuid, device->host().value_or(""));
    LGTVWSDevices.clear();
  }
  onMain([listed](const RendererRegistry& registry) {
    if (!registry.removeDeviceWithUUID) return;
    for (const auto& [uuid, host] : listed) registry.removeDeviceWithUUID(uuid, host);
  });
  startConnectSDKSearch();
}

namespace {

class LGReceiverRegistry final : public WSReceiverRegistry {
 public:
  explicit LGReceiverRegistry(std::weak_ptr<LGTVWSFinder> finder) : finder_(std::move(finder)) {}
  std::shared_ptr<CRVNRendererDevice> deviceWithHost(const std::string& host) override {
    auto finder = finder_.lock();
    return finder ? finder->deviceWithHost(host) : nullptr;
  }
  void deviceDidBecomeActive(const std::shared_ptr<CRVNRendererDevice>& device) override {
    if (auto finder = finder_.lock())
      finder->LGTVWSDeviceDidBecomeActive(std::dynamic_pointer_cast<LGTVWSDevice>(device));
  }

 private:
  std::weak_ptr<LGTVWSFinder> finder_;
};

}  // namespace

std::shared_ptr<WSReceiverRegistry> LGTVWSFinder::receiverRegistry() {
  return std::make_shared<LGReceiverRegistry>(weak_from_this());
}

void LGTVWSFinder::playMedia(const std::string& url, const std::string& contentType,
                             const std::shared_ptr<CRVNRendererDevice>& device) {
  auto lg = device ? deviceWithHost(device->host().value_or("")) : nullptr;
  if (!lg) return CRVNLog(this, "LGTVWSF : Cannot find specified LGTVWS device");
  lg->playMedia(url, contentType);
}

void LGTVWSFinder::pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  auto lg = device ? deviceWithHost(device->host().value_or("")) : nullptr;
  if (!lg) return CRVNLog(this, "LGTVWSF : Cannot find specified LGTVWS device to PAUSE");
  lg->pauseMedia();
}

void LGTVWSFinder::resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  auto lg = device ? deviceWithHost(device->host().value_or("")) : nullptr;
  if (!lg) return CRVNLog(this, "LGTVWSF : Cannot find specified LGTVWS device to RESUME");
  lg->resumeMedia();
}

void LGTVWSFinder::seekMedia(uint64_t position, const std::shared_ptr<CRVNRendererDevice>& device) {
  auto lg = device ? deviceWithHost(device->host().value_or("")) : nullptr;
  if (!lg) return CRVNLog(this, "LGTVWSF : Cannot find specified LGTVWS device to SEEK");
  lg->seekMedia(position);
}

void LGTVWSFinder::stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto lg = std::dynamic_pointer_cast<LGTVWSDevice>(device)) lg->stopMedia();
}

void LGTVWSFinder::unsetCurrentDeviceOfHost(const std::string& host) {
  onMain([host](const RendererRegistry& registry) {
    auto current = registry.currentDevice ? registry.currentDevice() : nullptr;
    if (current && current->host().value_or("") == host && registry.unsetCurrentDevice)
      registry.unsetCurrentDevice();
  });
}

void LGTVWSFinder::addToRegistry(std::shared_ptr<CRVNRendererDevice> device) {
  onMain([device](const RendererRegistry& registry) {
    if (device->uuid() && registry.addMediaRenderer) registry.addMediaRenderer(device);
  });
}

void LGTVWSFinder::resetForTesting() {
  std::lock_guard lock(listMutex_);
  LGTVWSDevices.clear();
  if (discoveryManager) discoveryManager->stopDiscovery();
  discoveryManager = nullptr;
  renderingDevice = nullptr;
  pendingDevice = nullptr;
  std::lock_guard listLock(supportListMutex_);
  lgNativeAppSupportList.reset();
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/CRVNUPnPServiceWrapper.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/upnp/PLT_HttpUrl.h"

namespace crvn {

namespace {

std::mutex sharedMutex;
std::shared_ptr<CRVNUPnPServiceWrapper>& sharedStorage() {
  static std::shared_ptr<CRVNUPnPServiceWrapper> shared;
  return shared;
}

}  // namespace

std::shared_ptr<CRVNUPnPServiceWrapper> CRVNUPnPServiceWrapper::sharedUPnPServiceWrapper() {
  std::lock_guard lock(sharedMutex);
  auto& shared = sharedStorage();
  if (!shared) shared.reset(new CRVNUPnPServiceWrapper({}));
  return shared;
}

std::shared_ptr<CRVNUPnPServiceWrapper> CRVNUPnPServiceWrapper::create(
    PLT_CtrlPoint::Environment environment) {
  std::lock_guard lock(sharedMutex);
  auto& shared = sharedStorage();
  if (shared) return nullptr;
  shared.reset(new CRVNUPnPServiceWrapper(std::move(environment)));
  return shared;
}

std::shared_ptr<CRVNUPnPServiceWrapper> CRVNUPnPServiceWrapper::createForTesting(
    PLT_CtrlPoint::Environment environment) {
  return std::shared_ptr<CRVNUPnPServiceWrapper>(new CRVNUPnPServiceWrapper(std::move(environment)));
}

void CRVNUPnPServiceWrapper::resetForTesting() {
  std::shared_ptr<CRVNUPnPServiceWrapper> retired;
  std::lock_guard lock(sharedMutex);
  retired.swap(sharedStorage());
}

CRVNUPnPServiceWrapper::CRVNUPnPServiceWrapper(PLT_CtrlPoint::Environment environment)
    : upnpManager(std::make_unique<CRVNUPnPManager>(std::move(environment))),
      queue(SerialQueue::create("UPnPManagerQueue")) {
  UserDefaults::standard().registerDefaults({{KnownUPnPDevices, Dict()}});
  const Value known = UserDefaults::standard().object(KnownUPnPDevices);
  if (const Dict* stored = known.asDict()) {
    for (const auto& [uuid, entry] : *stored) {
      if (rememberedDevices.size() >= kMaxRememberedDevices) break;
      rememberedDevices.set(uuid, entry);
    }
  }
}

CRVNUPnPServiceWrapper::~CRVNUPnPServiceWrapper() { queue->shutdown(); }

void CRVNUPnPServiceWrapper::start() {
  initialized = true;
  upnpManager->Start();
  CRVNLog(this, "[UPnPManager] started.");
  queue->async([this] {
    inspectRememberedDevices();
    searchForRenderers();
  });
}

void CRVNUPnPServiceWrapper::lookForKnownDevices() {
  queue->async([this] { inspectRememberedDevices(); });
}

void CRVNUPnPServiceWrapper::inspectRememberedDevices() {
  for (const auto& [uuid, entry] : rememberedDevicesCopy()) {
    const Dict* device = entry.asDict();
    if (!device) continue;
    auto text = [&](const char* key) {
      const Value* value = device->find(key);
      return value ? value->stringOr("") : std::string();
    };
    const std::string location = text("Location");
    CRVNLog(this,
            "Known device " + uuid + " " + text("ModelName") + " " + text("FriendlyName") + " " + location);
    // A device remembered on another network is not asked.
    auto url = PLT_HttpUrl::parse(location);
    if (!url || !ctrlPoint()->IsLocalAddress(url->host)) continue;
    upnpManager->InspectDevice(uuid, location);
  }
}

void CRVNUPnPServiceWrapper::stopLookingForRenderers() {
  CRVNLog(this, "[UPnPManager] stopped further m-search requests");
}

void CRVNUPnPServiceWrapper::stop() {
  upnpManager->Stop();
  UserDefaults::standard().set(KnownUPnPDevices, rememberedDevicesCopy());
  CRVNLog(this, "[UPnPManager] stopped.");
}

void CRVNUPnPServiceWrapper::searchForRenderers() {
  CRVNLog(this, "[UPnPManager] searching for Media Renderers...");
  upnpManager->Search();
}

void CRVNUPnPServiceWrapper::inspectDeviceFromPortScannerWithUUID(const std::string& uuid,
                                                                  const std::string& url) {
  CRVNLog(this, "INSPECTING DEVICE WITH UUID " + uuid + " on " + url + " IN USW");
  upnpManager->InspectDevice(uuid, url);
}

void CRVNUPnPServiceWrapper::rememberUPnPDeviceWithUUID(const std::string& uuid, const std::string& location,
                                                        const std::string& modelName,
                                                        const std::string& friendlyName) {
  if (uuid.empty()) return;
  queue->async([this, uuid, location, modelName, friendlyName] {
    Dict entry;
    if (!location.empty()) entry.set("Location", location);
    if (!modelName.empty()) entry.set("ModelName", modelName);
    if (!friendlyName.empty()) entry.set("FriendlyName", friendlyName);
    Dict snapshot;
    {
      std::lock_guard lock(devicesMutex);
      if (const Value* known = rememberedDevices.find(uuid);
          known && known->asDict() && *known->asDict() == entry)
        return;
      // The newest stay: the oldest entry leaves for a new one past the cap.
      rememberedDevices.erase(uuid);
      while (rememberedDevices.size() >= kMaxRememberedDevices) {
        const std::string oldest = rememberedDevices.begin()->first;
        rememberedDevices.erase(oldest);
      }
      rememberedDevices.set(uuid, entry);
      snapshot = rememberedDevices;
    }
    UserDefaults::standard().set(KnownUPnPDevices, snapshot);
  });
}

Dict CRVNUPnPServiceWrapper::rememberedDevicesCopy() const {
  std::lock_guard lock(devicesMutex);
  return rememberedDevices;
}

}  // namespace crvn

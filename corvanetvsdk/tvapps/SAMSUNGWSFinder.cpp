#include "corvanetvsdk/tvapps/SAMSUNGWSFinder.h"

#include <algorithm>
#include <cctype>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

constexpr size_t kMaxSupportListBytes = 64 * 1024;
constexpr size_t kMaxSupportListEntries = 256;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

}  // namespace

std::shared_ptr<SAMSUNGWSFinder> SAMSUNGWSFinder::onlyInstance() {
  static const std::shared_ptr<SAMSUNGWSFinder> instance = [] {
    auto finder = create();
    finder->downloadSamsungNativeAppSupportFile();
    return finder;
  }();
  return instance;
}

std::shared_ptr<SAMSUNGWSFinder> SAMSUNGWSFinder::create() {
  return std::shared_ptr<SAMSUNGWSFinder>(new SAMSUNGWSFinder());
}

void SAMSUNGWSFinder::setRouting(Routing routing) {
  std::lock_guard lock(lock_);
  routing_ = std::move(routing);
}

SAMSUNGWSFinder::Routing SAMSUNGWSFinder::routing() const {
  std::lock_guard lock(lock_);
  return routing_;
}

void SAMSUNGWSFinder::onMain(std::function<void()> work, bool wait) {
  if (!work) return;
  if (mainQueue().isCurrent())
    work();
  else if (wait)
    mainQueue().sync(work);
  else
    mainQueue().async(std::move(work));
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::makeDevice(const CRVNRendererDevice& renderer) {
  return SAMSUNGWSDevice::create(renderer, weak_from_this(), routing().environment);
}

std::shared_ptr<CRVNRendererDevice> SAMSUNGWSFinder::FindNativePlayerOnDevice(
    const std::shared_ptr<CRVNRendererDevice>& device) {
  if (!device) return device;
  if (device->mrType() == CRVNRendererType::RAZ) return createWSDevicefromRAZ(device);
  if (std::dynamic_pointer_cast<SAMSUNGWSDevice>(device) || !device->productCap()) return device;
  if (upper(*device->productCap()).find("TIZEN") == std::string::npos ||
      !checkIfAppCanBeInstalledOnDevice(*device))
    return device;
  auto samsung = makeDevice(*device);
  WSDeviceDetected(samsung, false);
  const auto isExtension = routing().isExtension;
  if (isExtension && isExtension()) samsung->checkReceiverAppInstalledOrNot();
  return samsung;
}

std::shared_ptr<CRVNRendererDevice> SAMSUNGWSFinder::createWSDevicefromRAZ(
    const std::shared_ptr<CRVNRendererDevice>& player) {
  auto samsung = makeDevice(*player);
  samsung->setStoredUuid(samsung->uuid().value_or("") + "_raz");
  samsung->setDLNAuuid(samsung->DLNAuuid() + "_raz");
  WSDeviceDetected(samsung, false);
  samsung->checkReceiverAppInstalledOrNot();
  return player;
}

bool SAMSUNGWSFinder::checkIfAppCanBeInstalledOnDevice(const CRVNRendererDevice& device) const {
  const auto list = samsungNativeAppSupportList();
  if (!list) return false;
  const std::string caps = upper(device.productCap().value_or(""));
  return std::any_of(list->begin(), list->end(), [&](const std::string& year) {
    return !year.empty() && caps.find(year) != std::string::npos;
  });
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::findLast(
    const std::function<bool(const SAMSUNGWSDevice&)>& match) const {
  std::lock_guard lock(lock_);
  for (auto it = WSDevices_.rbegin(); it != WSDevices_.rend(); ++it)
    if (match(**it)) return *it;
  return nullptr;
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithUUID(const std::string& uuid) const {
  return findLast([&](const SAMSUNGWSDevice& device) { return device.uuid() == uuid; });
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithHost(const std::string& host) const {
  return findLast([&](const SAMSUNGWSDevice& device) { return device.host() == host; });
}

std::shared_ptr<SAMSUNGWSDevice> SAMSUNGWSFinder::deviceWithDLNAUUID(const std::string& uuid) const {
  std::lock_guard lock(lock_);
  for (const auto& device : WSDevices_)
    if (device->DLNAuuid() == uuid) return device;
  return nullptr;
}

std::vector<std::shared_ptr<SAMSUNGWSDevice>> SAMSUNGWSFinder::activeDevices() const {
  std::lock_guard lock(lock_);
  std::vector<std::shared_ptr<SAMSUNGWSDevice>> active;
  for (const auto& device : WSDevices_)
    if (device->isActiveWSDevice()) active.push_back(device);
  return active;
}

std::vector<std::shared_ptr<SAMSUNGWSDevice>> SAMSUNGWSFinder::devices() const {
  std::lock_guard lock(lock_);
  return WSDevices_;
}

void SAMSUNGWSFinder::resetDeviceList() {
  std::vector<std::pair<std::string, std::string>> listed;
  {
    std::lock_guard lock(lock_);
    for (const auto& device : WSDevices_)
      if (auto uuid = device->uuid(); uuid && !uuid->empty())
        listed.emplace_back(*uuid, device->host().value_or(""));
    WSDevices_.clear();
  }
  const auto remove = routing().removeDeviceWithUUID;
  if (!remove) return;
  for (const auto& entry : listed) onMain([remove, entry] { remove(entry.first, entry.second); }, true);
}

void SAMSUNGWSFinder::WSDeviceDetected(const std::shared_ptr<SAMSUNGWSDevice>& device, bool /*isActive*/) {
  if (!device) return;
  CRVNLog(this, format("WSDeviceDetected wsDevice : %s", device->friendlyName().value_or("").c_str()));
  const auto uuid = device->uuid();
  std::lock_guard lock(lock_);
  std::erase(WSDevices_, device);
  std::shared_ptr<SAMSUNGWSDevice> older;
  for (auto it = WSDevices_.rbegin(); it != WSDevices_.rend(); ++it)
    if ((*it)->uuid() == uuid) {
      older = *it;
      break;
    }
  WSDevices_.push_back(device);
  if (older) std::erase(WSDevices_, older);
}

void SAMSUNGWSFinder::WSDeviceRemoved(const std::shared_ptr<SAMSUNGWSDevice>& device) {
  if (!device) return;
  CRVNLog(this, format("WSDeviceRemoved wsDevice : %s", device->friendlyName().value_or("").c_str()));
  {
    std::lock_guard lock(lock_);
    std::erase(WSDevices_, device);
  }
  const auto remove = routing().removeDeviceWithUUID;
  if (const auto uuid = device->uuid(); remove && uuid)
    onMain([remove, uuid, host = device->host().value_or("")] { remove(*uuid, host); }, true);
}

void SAMSUNGWSFinder::WSDeviceDidBecomeActive(const std::shared_ptr<SAMSUNGWSDevice>& device) {
  if (!device || device->isActiveWSDevice()) return;
  CRVNLog(this, format("WSDeviceDidBecomeActive wsDevice : %s", device->friendlyName().value_or("").c_str()));
  device->setIsActiveWSDevice(true);
  const auto add = routing().addMediaRenderer;
  if (add) onMain([add, device] { add(device); }, false);
}

void SAMSUNGWSFinder::playMedia(const std::string& url, const std::string& contentType,
                                const std::shared_ptr<CRVNRendererDevice>& device) {
  auto samsung = device ? deviceWithUUID(device->uuid().value_or("")) : nullptr;
  if (!samsung) return CRVNLog(this, "WSF : Cannot find specified WS device");
  samsung->playMedia(url, contentType);
}

void SAMSUNGWSFinder::pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  auto samsung = device ? deviceWithUUID(device->uuid().value_or("")) : nullptr;
  if (!samsung) return CRVNLog(this, "WSF : Cannot find specified WS device to PAUSE");
  samsung->pauseMedia();
}

void SAMSUNGWSFinder::seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) {
  auto samsung = device ? deviceWithUUID(device->uuid().value_or("")) : nullptr;
  if (!samsung) return CRVNLog(this, "WSF : Cannot find specified WS device to SEEK");
  samsung->seekMedia(seconds);
}

void SAMSUNGWSFinder::stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  auto samsung = std::dynamic_pointer_cast<SAMSUNGWSDevice>(device);
  if (!samsung) return CRVNLog(this, "WSF : Cannot find specified WS device to STOP");
  samsung->stopMedia();
}

void SAMSUNGWSFinder::installSamsungAppOnDevice(const std::string& host) {
  CRVNLog(this, format("installSamsungAppOnDevice : device host : %s", host.c_str()));
  auto samsung = deviceWithHost(host);
  if (!samsung)
    return CRVNLog(
        this, "installSamsungAppOnDevice : Cannot find specified Samsung WS device to install player app");
  samsung->checkDeviceStateAfterInstallCommand();
}

bool SAMSUNGWSFinder::takeSupportList(const std::string& text) {
  const auto json = parseJson(text);
  if (!json) {
    CRVNLog(this, "Error parsing JSON: not a JSON document");
    return false;
  }
  const Array* entries = json->asArray();
  if (!entries) return false;
  std::vector<std::string> list;
  for (const auto& entry : *entries) {
    if (list.size() >= kMaxSupportListEntries) break;
    if (const auto* year = entry.asString()) {
      CRVNLog(this, format("downloadSamsungNativeAppSupportFile : supportedYear [%s]", year->c_str()));
      list.push_back(*year);
    }
  }
  std::lock_guard lock(lock_);
  samsungNativeAppSupportList_ = std::move(list);
  return true;
}

std::optional<std::vector<std::string>> SAMSUNGWSFinder::samsungNativeAppSupportList() const {
  std::lock_guard lock(lock_);
  return samsungNativeAppSupportList_;
}

void SAMSUNGWSFinder::downloadSamsungNativeAppSupportFile() {
  const std::string host = CRVNSettings::samsungSupportListHost();
  if (host.empty()) {
    CRVNLog(this,
            "samsungSupportedYearListURL: none (no host is set); Samsung televisions stay DLNA renderers");
    return;
  }
  const std::string url = host + kSupportListPath;
  CRVNLog(this, format("samsungSupportedYearListURL: %s", url.c_str()));
  HttpRequest request{
      .url = url, .maxResponseBytes = kMaxSupportListBytes, .caFile = CRVNSettings::trustedCAFile()};
  HttpClient::performAsync(std::move(request), [weak = weak_from_this()](HttpResponse response) {
    auto self = weak.lock();
    if (!self) return;
    if (!response.transportOk())
      return CRVNLog(self.get(), format("Failed to download Samsung Native app support list with error: %s",
                                        response.error.c_str()));
    if (response.body.empty())
      return CRVNLog(self.get(), "downloadSamsungNativeAppSupportFile: downloaded data = nil");
    CRVNLog(self.get(), format("downloadSamsungNativeAppSupportFile : downloaded %lu bytes",
                               static_cast<unsigned long>(response.body.size())));
    self->takeSupportList(response.body);
  });
}

}  // namespace crvn

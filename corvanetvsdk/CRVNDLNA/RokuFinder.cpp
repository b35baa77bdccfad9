#include "corvanetvsdk/CRVNDLNA/RokuFinder.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<RokuFinder> RokuFinder::onlyInstance() {
  static auto* instance = new std::shared_ptr<RokuFinder>(create());
  return *instance;
}

std::shared_ptr<RokuFinder> RokuFinder::create() { return std::shared_ptr<RokuFinder>(new RokuFinder()); }

void RokuFinder::setHost(RokuFinderHost host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

RokuFinderHost RokuFinder::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

std::string RokuFinder::rokuChannelID() const {
  std::lock_guard lock(mutex_);
  return rokuChannelID_;
}

void RokuFinder::setRokuChannelID(const std::string& channelID) {
  std::lock_guard lock(mutex_);
  rokuChannelID_ = channelID;
}

// Registry.

void RokuFinder::addRokuDevice(const std::shared_ptr<CRVNRendererDevice>& record) {
  if (!record || std::dynamic_pointer_cast<RokuDevice>(record)) return;
  auto device = RokuDevice::create(*record, weak_from_this(), rokuChannelID());
  addDevice(device);
  device->fetchCorvaneAppID();
}

void RokuFinder::addDevice(const std::shared_ptr<RokuDevice>& device) {
  if (!device) return;
  const std::string uuid = device->uuid().value_or("");
  std::lock_guard lock(mutex_);
  std::erase_if(rokuDevices, [&](const auto& listed) { return listed->uuid().value_or("") == uuid; });
  rokuDevices.push_back(device);
}

void RokuFinder::removeDevice(const std::shared_ptr<RokuDevice>& device) {
  if (!device) return;
  const std::string uuid = device->uuid().value_or("");
  std::lock_guard lock(mutex_);
  std::erase_if(rokuDevices, [&](const auto& listed) { return listed->uuid().value_or("") == uuid; });
}

std::shared_ptr<RokuDevice> RokuFinder::deviceWithUUID(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  for (auto it = rokuDevices.rbegin(); it != rokuDevices.rend(); ++it)
    if ((*it)->uuid() == uuid) return *it;
  return nullptr;
}

std::vector<std::shared_ptr<RokuDevice>> RokuFinder::activeDevices() const {
  std::vector<std::shared_ptr<RokuDevice>> active;
  std::lock_guard lock(mutex_);
  for (const auto& device : rokuDevices)
    if (device->isActiveRokuDevice()) active.push_back(device);
  return active;
}

std::vector<std::shared_ptr<RokuDevice>> RokuFinder::devices() const {
  std::lock_guard lock(mutex_);
  return rokuDevices;
}

void RokuFinder::resetDeviceList() {
  std::vector<std::pair<std::string, std::string>> active;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : rokuDevices)
      if (device->isActiveRokuDevice())
        active.emplace_back(device->uuid().value_or(""), device->host().value_or(""));
    rokuDevices.clear();
  }
  const auto remove = host().removeDeviceWithUUID;
  if (!remove || active.empty()) return;
  // The removals are handed to the main queue in one piece, never waited for.
  auto removeAll = [remove, active] {
    for (const auto& [uuid, host] : active) remove(uuid, host);
  };
  if (mainQueue().isCurrent())
    removeAll();
  else
    mainQueue().async(std::move(removeAll));
}

// Reports of the players.

void RokuFinder::rokuDeviceDetected(const std::shared_ptr<RokuDevice>& device, bool /*isActive*/) {
  if (!device) return;
  if (!device->isReachable()) {
    CRVNLog(this, "RKF : Roku not reachable, probably it is RAZ Roku");
    return;
  }
  addDevice(device);
  if (auto add = host().addMediaRenderer) mainQueue().async([add, device] { add(device); });
}

void RokuFinder::rokuDeviceDidBecomeActive(const std::shared_ptr<RokuDevice>& device) {
  if (!device) return;
  if (auto active = host().rokuDeviceDidBecomeActive)
    mainQueue().async([active, uuid = device->uuid().value_or("")] { active(uuid); });
}

void RokuFinder::rokuDeviceDidBecomeLost(const std::shared_ptr<RokuDevice>& device) {
  if (!device) return;
  removeDevice(device);
  if (auto remove = host().removeDeviceFromPlt) remove(device);
}

// Forwarding.

std::shared_ptr<RokuDevice> RokuFinder::find(const std::shared_ptr<CRVNRendererDevice>& device) const {
  if (!device || !device->uuid()) return nullptr;
  return deviceWithUUID(*device->uuid());
}

void RokuFinder::playMedia(const std::string& url, const std::string& contentType,
                           const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->playMedia(url, contentType);
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device");
}

void RokuFinder::pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->pauseMedia();
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to PAUSE");
}

void RokuFinder::resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->resumeMedia();
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to RESUME");
}

void RokuFinder::seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->seekMedia(seconds);
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to SEEK");
}

void RokuFinder::stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->stopMedia();
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to STOP");
}

void RokuFinder::getPositionFromDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->getPosition();
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to get its position");
}

void RokuFinder::installPlayerOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  if (auto roku = find(device))
    roku->addChannel(rokuChannelID());
  else
    CRVNLog(this, "RKF : Cannot find specified Roku device to install player app");
}

}  // namespace crvn

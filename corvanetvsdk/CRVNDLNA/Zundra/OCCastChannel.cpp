#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"

namespace crvn {

OCCastChannel::OCCastChannel(std::string protocolNamespace)
    : protocolNamespace_(std::move(protocolNamespace)),
      sourceId_(kOCDefaultSourceId),
      destinationId_(kOCDefaultDestinationId) {}

std::string OCCastChannel::sourceId() const {
  std::lock_guard lock(mutex_);
  return sourceId_;
}

void OCCastChannel::setSourceId(std::string sourceId) {
  std::lock_guard lock(mutex_);
  sourceId_ = std::move(sourceId);
}

std::string OCCastChannel::destinationId() const {
  std::lock_guard lock(mutex_);
  return destinationId_;
}

void OCCastChannel::setDestinationId(std::string destinationId) {
  std::lock_guard lock(mutex_);
  destinationId_ = std::move(destinationId);
}

std::shared_ptr<OCDeviceManager> OCCastChannel::deviceManager() const {
  std::lock_guard lock(mutex_);
  return deviceManager_.lock();
}

void OCCastChannel::setDeviceManager(std::weak_ptr<OCDeviceManager> deviceManager) {
  std::lock_guard lock(mutex_);
  deviceManager_ = std::move(deviceManager);
}

bool OCCastChannel::sendTextMessage(const std::string& message) {
  auto manager = deviceManager();
  if (!manager) return false;
  return manager->sendTextMessage(message, protocolNamespace_, sourceId(), destinationId());
}

void OCCastChannel::didReceiveTextMessage(const std::string&) {}
void OCCastChannel::didConnect() {}
void OCCastChannel::didDisconnect() {}

int64_t OCCastChannel::generateRequestID() { return nextRequestID_.fetch_add(1); }

Value OCCastChannel::generateRequestNumber() { return Value(generateRequestID()); }

}  // namespace crvn

#include "corvanetvsdk/facade/CRVNRelayFinderAdapter.h"

#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"

namespace crvn {

void CRVNRelayFinderAdapter::connectToDeviceWithSessionID(const std::string& sessionID) {
  finder_->connectToDeviceWithSessionID(sessionID);
}

void CRVNRelayFinderAdapter::playMedia(const std::string& url, const std::string& contentType,
                                       const std::shared_ptr<CRVNRendererDevice>& device) {
  finder_->playMedia(url, contentType, device);
}

void CRVNRelayFinderAdapter::stopMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  finder_->stopMediaOnDevice(device);
}

void CRVNRelayFinderAdapter::pauseMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  finder_->pauseMediaOnDevice(device);
}

void CRVNRelayFinderAdapter::resumeMediaOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  finder_->resumeMediaOnDevice(device);
}

void CRVNRelayFinderAdapter::seekMedia(uint64_t seconds, const std::shared_ptr<CRVNRendererDevice>& device) {
  finder_->seekMedia(seconds, device);
}

bool CRVNRelayFinderAdapter::isPausedOnDevice(const std::shared_ptr<CRVNRendererDevice>& device) {
  const auto uuid = device ? device->uuid() : std::nullopt;
  auto player = uuid ? finder_->deviceWithUUID(*uuid) : nullptr;
  return player && player->playbackState() == ReceiverPlaybackState::paused;
}

void CRVNRelayFinderAdapter::reloadDevices() { finder_->reloadDevices(); }

}  // namespace crvn

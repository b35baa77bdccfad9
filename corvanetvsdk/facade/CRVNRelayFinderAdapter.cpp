#include "corvanetvsdk/facade/CRVNRelayFinderAdapter.h"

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

void CRVNRelayFinderAdapter::reloadDevices() { finder_->reloadDevices(); }

}  // namespace crvn

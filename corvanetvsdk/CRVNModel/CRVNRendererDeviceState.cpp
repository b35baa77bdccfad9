#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceState.h"

#include <cassert>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "platform/text/Format.h"

namespace crvn {

void CRVNRendererDeviceState::beginUpdates() {
  std::lock_guard lock(_lock);
  _isUpdating = true;
}

bool CRVNRendererDeviceState::checkUpdating() const {
  if (_isUpdating) return true;
  CRVNLog(this, format("You must use the %s method before updating data", "beginUpdates"));
  assert(!"update outside beginUpdates/endUpdates");
  return false;
}

bool CRVNRendererDeviceState::didReceivePositionInfo(int64_t currentTrack, std::string trackURI,
                                                     std::string trackMetadata, double trackDuration,
                                                     double trackPosition) {
  std::lock_guard lock(_lock);
  if (!checkUpdating()) return false;
  tempPositionInfo = {currentTrack, std::move(trackURI), std::move(trackMetadata), trackDuration, trackPosition};
  return true;
}

bool CRVNRendererDeviceState::didReceiveTransportInfo(const std::string& transportState,
                                                      const std::string& transportStatus, int64_t playbackSpeed) {
  std::lock_guard lock(_lock);
  if (!checkUpdating()) return false;
  tempTransportInfo = {CRVNTransportStateFromString(transportState), CRVNTransportStatusFromString(transportStatus),
                       playbackSpeed};
  tempTransportStatus = transportStatus;
  return true;
}

bool CRVNRendererDeviceState::didReceiveTransportActions(std::string_view actions) {
  std::lock_guard lock(_lock);
  if (!checkUpdating()) return false;
  tempTransportActions = CRVNTransportActions::fromString(actions);
  return true;
}

void CRVNRendererDeviceState::endUpdates() {
  std::lock_guard lock(_lock);
  _trackURIChanged = currentPositionInfo.trackURI != tempPositionInfo.trackURI;
  _transportStateChanged = currentTransportInfo.transportState != tempTransportInfo.transportState;
  _transportStatusChanged = currentTransportInfo.transportStatus != tempTransportInfo.transportStatus;
  _transportActions = tempTransportActions;
  _transportStatus = tempTransportStatus;
  currentPositionInfo = tempPositionInfo;
  currentTransportInfo = tempTransportInfo;
  _isUpdating = false;
  printState();
}

void CRVNRendererDeviceState::abortUpdates() {
  std::lock_guard lock(_lock);
  _isUpdating = false;
}

void CRVNRendererDeviceState::endUpdatesWithNotification(const std::string& name) {
  {
    std::lock_guard lock(_lock);
    _isUpdating = false;
  }
  if (name.empty()) return;
  // Observers read the object later on the main queue; keep it alive when it is shared.
  if (auto self = weak_from_this().lock()) {
    CRVNNotifications::Post(name, self, true);
  } else {
    CRVNNotifications::Post(name, this, true);
  }
}

bool CRVNRendererDeviceState::isUpdating() const {
  std::lock_guard lock(_lock);
  return _isUpdating;
}
bool CRVNRendererDeviceState::isBuffering() const {
  std::lock_guard lock(_lock);
  return _isBuffering;
}
void CRVNRendererDeviceState::setIsBuffering(bool isBuffering) {
  std::lock_guard lock(_lock);
  _isBuffering = isBuffering;
}
int64_t CRVNRendererDeviceState::currentTrack() const {
  std::lock_guard lock(_lock);
  return currentPositionInfo.currentTrack;
}
std::string CRVNRendererDeviceState::trackURI() const {
  std::lock_guard lock(_lock);
  return currentPositionInfo.trackURI;
}
std::string CRVNRendererDeviceState::trackMetadata() const {
  std::lock_guard lock(_lock);
  return currentPositionInfo.trackMetadata;
}
double CRVNRendererDeviceState::trackDuration() const {
  std::lock_guard lock(_lock);
  return currentPositionInfo.trackDuration;
}
double CRVNRendererDeviceState::trackPosition() const {
  std::lock_guard lock(_lock);
  return currentPositionInfo.trackPosition;
}
CRVNTransportState CRVNRendererDeviceState::transportState() const {
  std::lock_guard lock(_lock);
  return currentTransportInfo.transportState;
}
CRVNTransportStatus CRVNRendererDeviceState::transportStatus() const {
  std::lock_guard lock(_lock);
  return currentTransportInfo.transportStatus;
}
int64_t CRVNRendererDeviceState::playbackSpeed() const {
  std::lock_guard lock(_lock);
  return currentTransportInfo.playbackSpeed;
}
CRVNTransportActions CRVNRendererDeviceState::transportActions() const {
  std::lock_guard lock(_lock);
  return _transportActions;
}
std::string CRVNRendererDeviceState::transportStateString() const {
  return CRVNTransportStateString(transportState());
}
std::optional<std::string> CRVNRendererDeviceState::transportStatusString() const {
  std::lock_guard lock(_lock);
  return _transportStatus;
}
bool CRVNRendererDeviceState::trackURIChanged() const {
  std::lock_guard lock(_lock);
  return _trackURIChanged;
}
bool CRVNRendererDeviceState::transportStateChanged() const {
  std::lock_guard lock(_lock);
  return _transportStateChanged;
}
bool CRVNRendererDeviceState::transportStatusChanged() const {
  std::lock_guard lock(_lock);
  return _transportStatusChanged;
}

}  // namespace crvn

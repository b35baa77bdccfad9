#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvanetvsdk/CRVNModel/CRVNPositionInfo.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportActions.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportInfo.h"

namespace crvn {

// One renderer's transport and position state. A poll fills it in an update
// transaction: beginUpdates, one or more didReceive..., then endUpdates to
// commit or abortUpdates to drop. Answers arrive on the UPnP threads while
// the facade reads on the main queue, so every member takes the state's lock.
class CRVNRendererDeviceState : public std::enable_shared_from_this<CRVNRendererDeviceState> {
 public:
  static constexpr const char* kClassName = "CRVNRendererDeviceState";

  CRVNRendererDeviceState() = default;
  CRVNRendererDeviceState(const CRVNRendererDeviceState&) = delete;
  CRVNRendererDeviceState& operator=(const CRVNRendererDeviceState&) = delete;

  void beginUpdates();
  // Each answers false, logs and changes nothing when no update is open.
  bool didReceivePositionInfo(int64_t currentTrack, std::string trackURI, std::string trackMetadata,
                              double trackDuration, double trackPosition);
  bool didReceiveTransportInfo(const std::string& transportState, const std::string& transportStatus,
                               int64_t playbackSpeed);
  bool didReceiveTransportActions(std::string_view actions);
  // Commits the pending answers and records what changed.
  void endUpdates();
  // Closes the update; the committed values stay.
  void abortUpdates();
  // Closes the update without committing; posts the name on the bus at once
  // with the state as object, unless the name is empty.
  void endUpdatesWithNotification(const std::string& name);

  bool isUpdating() const;
  bool isBuffering() const;
  void setIsBuffering(bool isBuffering);

  int64_t currentTrack() const;
  std::string trackURI() const;
  std::string trackMetadata() const;
  double trackDuration() const;
  double trackPosition() const;
  CRVNTransportState transportState() const;
  CRVNTransportStatus transportStatus() const;
  int64_t playbackSpeed() const;
  CRVNTransportActions transportActions() const;
  std::string transportStateString() const;
  // The raw TransportStatus text of the last commit; none before the first.
  std::optional<std::string> transportStatusString() const;
  bool trackURIChanged() const;
  bool transportStateChanged() const;
  bool transportStatusChanged() const;

 private:
  bool checkUpdating() const;
  void printState() const {}

  mutable std::recursive_mutex _lock;
  CRVNPositionInfo currentPositionInfo, tempPositionInfo;
  CRVNTransportInfo currentTransportInfo, tempTransportInfo;
  bool _isUpdating = false;
  bool _isBuffering = false;
  bool _trackURIChanged = false;
  bool _transportStateChanged = false;
  bool _transportStatusChanged = false;
  CRVNTransportActions _transportActions{CRVNTransportAction::Play};
  CRVNTransportActions tempTransportActions;
  std::optional<std::string> _transportStatus, tempTransportStatus;
};

}  // namespace crvn

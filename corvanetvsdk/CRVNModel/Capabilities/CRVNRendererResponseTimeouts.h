#pragma once

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPAction.h"
#include "platform/values/Value.h"

namespace crvn {

// How long a renderer waits for the answer to each UPnP action, in seconds.
// Immutable; safe on any thread.
class CRVNRendererResponseTimeouts {
 public:
  static constexpr const char* kClassName = "CRVNRendererResponseTimeouts";

  // Action name ("ActionPlay" ...) → whole seconds; a missing entry, a value
  // that is no number, or 0 gives the action's built-in time-out.
  explicit CRVNRendererResponseTimeouts(const Dict& responseTimeouts);

  // The stored value for the actions 0 to 13, the built-in time-out otherwise.
  double timeoutForAction(CRVNRendererUPnPAction action) const;

  double unknownResponseTimeout() const { return 15.0; }
  double setAVTransportURIResponseTimeout() const { return _timeouts[0]; }
  double playResponseTimeout() const { return _timeouts[1]; }
  double stopResponseTimeout() const { return _timeouts[2]; }
  double pauseResponseTimeout() const { return _timeouts[3]; }
  double seekResponseTimeout() const { return _timeouts[4]; }
  double getCurrentTransportActionsResponseTimeout() const { return _timeouts[5]; }
  double getTransportInfoResponseTimeout() const { return _timeouts[6]; }
  double getPositionInfoResponseTimeout() const { return _timeouts[7]; }
  double getMediaInfoResponseTimeout() const { return _timeouts[8]; }
  double setVolumeResponseTimeout() const { return _timeouts[9]; }
  double setMuteResponseTimeout() const { return _timeouts[10]; }
  double getVolumeResponseTimeout() const { return _timeouts[11]; }
  double getMuteResponseTimeout() const { return _timeouts[12]; }
  double getProtocolInfoResponseTimeout() const { return _timeouts[13]; }

 private:
  static constexpr int kActionCount = 14;
  double _timeouts[kActionCount];
};

}  // namespace crvn

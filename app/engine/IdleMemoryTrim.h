#pragma once

#include <functional>

#include "corvanetvsdk/facade/CRVNDeviceTransportState.h"
#include "corvanetvsdk/facade/CRVNObservedValue.h"
#include "platform/dispatch/Clock.h"
#include "platform/notifications/Observable.h"

namespace crvn {

// Gives the allocator's free memory back to the system once a play (a
// mirroring or a file) has stopped and its teardown is over: what a session's
// threads freed stays in the allocator's arenas otherwise, and the program's
// idle size grew with each session. On the main queue; a play that starts
// again before the delay is up cancels it, and so does a play asked for (a
// mirroring or a file), whose start leaves the transport state as the last
// stop left it until the TV reports: no give-back runs until that play has
// begun and stopped. A stop is any state in which nothing plays: Stopped,
// NoMediaPresent, or Undefined where the TV answered the Stop with no media.
class IdleMemoryTrim {
 public:
  static constexpr const char* kClassName = "IdleMemoryTrim";
  // The teardown of a stopped mirroring or remux ends within milliseconds of
  // the TV's word that the play stopped.
  static constexpr Duration kDelay = std::chrono::seconds(5);
  // Gives the memory back; true when some was.
  using Trim = std::function<bool()>;

  // Watches the facade's transport state, the mirroring engine's state (a
  // MirroringEngineState) and the count of the files handed to the TV;
  // `trim` gives the memory back.
  IdleMemoryTrim(CRVNObservedValue<CRVNDeviceTransportState>& transportState,
                 Observable<int32_t>& mirroringState, Observable<uint64_t>& filePlays, Trim trim);
  ~IdleMemoryTrim();
  IdleMemoryTrim(const IdleMemoryTrim&) = delete;
  IdleMemoryTrim& operator=(const IdleMemoryTrim&) = delete;

 private:
  void transportStateChanged(CRVNDeviceTransportState state);
  void playRequested();

  CRVNObservedValue<CRVNDeviceTransportState>& transportState;
  Observable<int32_t>& mirroringState;
  Observable<uint64_t>& filePlays;
  Trim trim;
  Cancelable pending;
  // A play was asked for while nothing played, and the TV has reported no
  // play since.
  bool playStarting = false;
};

}  // namespace crvn

#include "app/engine/IdleMemoryTrim.h"

#include <utility>

#include "app/engine/MirroringEngineState.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

namespace {

// A play runs, or is on its way, at the TV. Any other state is the end of
// one: Stopped, and also what a TV that answers a Stop with no media at all
// (an empty status list, or an idle player without a reason) leaves, which
// the facade reads as Undefined.
bool playsAtTheTV(CRVNDeviceTransportState state) {
  switch (state) {
    case CRVNDeviceTransportState::Playing:
    case CRVNDeviceTransportState::Paused:
    case CRVNDeviceTransportState::Transitioning:
    case CRVNDeviceTransportState::Buffering:
      return true;
    case CRVNDeviceTransportState::Undefined:
    case CRVNDeviceTransportState::Stopped:
    case CRVNDeviceTransportState::NoMediaPresent:
      return false;
  }
  return false;
}

}  // namespace

IdleMemoryTrim::IdleMemoryTrim(CRVNObservedValue<CRVNDeviceTransportState>& state,
                               Observable<int32_t>& mirroring, Observable<uint64_t>& files, Trim giveBack)
    : transportState(state), mirroringState(mirroring), filePlays(files), trim(std::move(giveBack)) {
  transportState.observe(this, [this](const CRVNDeviceTransportState&, const CRVNDeviceTransportState& now) {
    transportStateChanged(now);
  });
  mirroringState.observe(this, [this](const int32_t&, const int32_t& now) {
    if (now == int32_t(MirroringEngineState::starting)) playRequested();
  });
  filePlays.observe(this, [this](const uint64_t&, const uint64_t&) { playRequested(); });
}

IdleMemoryTrim::~IdleMemoryTrim() {
  transportState.removeObserver(this);
  mirroringState.removeObserver(this);
  filePlays.removeObserver(this);
  pending.cancel();
}

void IdleMemoryTrim::playRequested() {
  pending.cancel();
  pending = Cancelable();
  // Asked for while the play before still plays, the new play may never
  // change the state on its way to Playing: its own stop must still count.
  playStarting = !playsAtTheTV(transportState.get());
}

void IdleMemoryTrim::transportStateChanged(CRVNDeviceTransportState state) {
  pending.cancel();
  pending = Cancelable();
  if (playsAtTheTV(state)) {
    playStarting = false;
    return;
  }
  // The end of the play before, told while the new one starts.
  if (playStarting) return;
  pending = mainQueue().after(kDelay, [this] {
    pending = Cancelable();
    if (playsAtTheTV(transportState.get())) return;
    if (trim()) CRVNLog(this, "The play stopped: the allocator's free memory was given back to the system");
  });
}

}  // namespace crvn

#include "app/engine/IdleMemoryTrim.h"

#include <utility>

#include "app/engine/MirroringEngineState.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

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
  playStarting = transportState.get() == CRVNDeviceTransportState::Stopped;
}

void IdleMemoryTrim::transportStateChanged(CRVNDeviceTransportState state) {
  pending.cancel();
  pending = Cancelable();
  if (state != CRVNDeviceTransportState::Stopped) {
    playStarting = false;
    return;
  }
  // The end of the play before, told while the new one starts.
  if (playStarting) return;
  pending = mainQueue().after(kDelay, [this] {
    pending = Cancelable();
    if (transportState.get() != CRVNDeviceTransportState::Stopped) return;
    if (trim()) CRVNLog(this, "The play stopped: the allocator's free memory was given back to the system");
  });
}

}  // namespace crvn

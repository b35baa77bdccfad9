#include "app/engine/IdleMemoryTrim.h"

#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

IdleMemoryTrim::IdleMemoryTrim(CRVNObservedValue<CRVNDeviceTransportState>& state, Trim giveBack)
    : transportState(state), trim(std::move(giveBack)) {
  transportState.observe(this, [this](const CRVNDeviceTransportState&, const CRVNDeviceTransportState& now) {
    transportStateChanged(now);
  });
}

IdleMemoryTrim::~IdleMemoryTrim() {
  transportState.removeObserver(this);
  pending.cancel();
}

void IdleMemoryTrim::transportStateChanged(CRVNDeviceTransportState state) {
  pending.cancel();
  pending = Cancelable();
  if (state != CRVNDeviceTransportState::Stopped) return;
  pending = mainQueue().after(kDelay, [this] {
    pending = Cancelable();
    if (transportState.get() != CRVNDeviceTransportState::Stopped) return;
    if (trim()) CRVNLog(this, "The play stopped: the allocator's free memory was given back to the system");
  });
}

}  // namespace crvn

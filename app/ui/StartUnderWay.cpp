#include "app/ui/StartUnderWay.h"

namespace crvn {

StartUnderWay::StartUnderWay(Device device, Duration limit, LimitPassed limitPassed)
    : device_(std::move(device)),
      tv_(TargetDeviceChoice::of(device_)),
      limit_(limit),
      limitPassed_(std::move(limitPassed)) {
  waitFor(Awaited::tv);
}

void StartUnderWay::waitFor(Awaited awaited) {
  if (!underWay_) return;
  limitTimer_.cancel();
  if (awaited == Awaited::user) return;
  limitTimer_ = relay_.after(limit_, [this, awaited] {
    if (underWay_ && limitPassed_) limitPassed_(awaited);
  });
}

void StartUnderWay::end() {
  underWay_ = false;
  limitTimer_.cancel();
  relay_.invalidate();
}

}  // namespace crvn

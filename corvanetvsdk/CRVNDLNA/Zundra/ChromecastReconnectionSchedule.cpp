#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReconnectionSchedule.h"

#include <algorithm>

namespace crvn {

Duration ChromecastReconnectionSchedule::tryBegins(int index) {
  Duration begins = kFirstWait;
  for (int earlier = 0; earlier < index; ++earlier)
    begins += kTrySlot + std::min<Duration>(kFirstWait * (int64_t(1) << std::min(earlier + 1, 30)), kMaxWait);
  return begins;
}

Duration ChromecastReconnectionSchedule::givenUpAfter() { return tryBegins(kTries - 1) + kTrySlot; }

ChromecastReconnectionSchedule::Step ChromecastReconnectionSchedule::failed(TimePoint now) {
  if (!lossNoticedAt_) {
    lossNoticedAt_ = now;
    failedTries_ = 0;
    return Step{.givesUp = false, .delay = tryBegins(0)};
  }
  failedTries_ = std::min(failedTries_ + 1, kTries);
  const bool givesUp = failedTries_ >= kTries;
  const TimePoint next = *lossNoticedAt_ + (givesUp ? givenUpAfter() : tryBegins(failedTries_));
  return Step{.givesUp = givesUp, .delay = std::max<Duration>(next - now, Duration::zero())};
}

}  // namespace crvn

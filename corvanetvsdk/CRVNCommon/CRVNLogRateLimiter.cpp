#include "corvanetvsdk/CRVNCommon/CRVNLogRateLimiter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace crvn {

CRVNLogRateLimiter::Admission CRVNLogRateLimiter::admit(size_t entryBytes) {
  const auto clock = currentClock();
  const TimePoint now = clock->now();
  std::lock_guard lock(mutex_);
  if (clock_.lock() != clock) {
    clock_ = clock;
    tokens_ = double(kBurstBytes);
  } else if (now > refilledAt_) {
    const double elapsed = std::chrono::duration<double>(now - refilledAt_).count();
    tokens_ = std::min(double(kBurstBytes), tokens_ + elapsed * double(kBytesPerSecond));
  }
  refilledAt_ = now;
  const double cost = double(entryBytes + kLineOverheadBytes);
  if (cost > tokens_) {
    ++leftOut_;
    return {};
  }
  tokens_ -= cost;
  return {true, std::exchange(leftOut_, 0)};
}

}  // namespace crvn

#include "corvanetvsdk/CRVNCommon/CRVNLogRateLimiter.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace crvn {

void CRVNLogRateLimiter::Bucket::refill(TimePoint now, size_t bytesPerSecond, size_t burst) {
  if (now > refilledAt) {
    const double elapsed = std::chrono::duration<double>(now - refilledAt).count();
    tokens = std::min(double(burst), tokens + elapsed * double(bytesPerSecond));
  }
  refilledAt = now;
}

TimePoint CRVNLogRateLimiter::nowLocked(const std::shared_ptr<Clock>& clock) {
  const TimePoint now = clock->now();
  if (clock_.lock() != clock) {
    clock_ = clock;
    all_ = {now, double(kBurstBytes)};
    senders_.clear();
    peers_ = {now, double(kPeerBurstBytes)};
  }
  return now;
}

CRVNLogRateLimiter::Admission CRVNLogRateLimiter::admit(size_t entryBytes, std::string_view senderClass) {
  const auto clock = currentClock();
  std::lock_guard lock(mutex_);
  const TimePoint now = nowLocked(clock);
  all_.refill(now, kBytesPerSecond, kBurstBytes);
  Bucket* sender = nullptr;
  if (!senderClass.empty()) {
    auto found = senders_.find(senderClass);
    if (found == senders_.end())
      found = senders_.emplace(std::string(senderClass), Bucket{now, double(kSenderBurstBytes)}).first;
    sender = &found->second;
    sender->refill(now, kSenderBytesPerSecond, kSenderBurstBytes);
  }
  const double cost = double(entryBytes + kLineOverheadBytes);
  if (cost > all_.tokens || (sender && cost > sender->tokens)) {
    ++leftOut_;
    return {};
  }
  all_.tokens -= cost;
  if (sender) sender->tokens -= cost;
  return {true, std::exchange(leftOut_, 0)};
}

bool CRVNLogRateLimiter::admitsPeerLine() {
  const auto clock = currentClock();
  std::lock_guard lock(mutex_);
  peers_.refill(nowLocked(clock), kPeerBytesPerSecond, kPeerBurstBytes);
  if (peers_.tokens > 0) return true;
  ++peersLeftOut_;
  return false;
}

uint64_t CRVNLogRateLimiter::chargePeerLine(size_t entryBytes) {
  std::lock_guard lock(mutex_);
  const uint64_t leftOut = std::exchange(peersLeftOut_, 0);
  peers_.tokens -= double(entryBytes + kLineOverheadBytes + (leftOut > 0 ? kCountLineBytes : 0));
  return leftOut;
}

}  // namespace crvn

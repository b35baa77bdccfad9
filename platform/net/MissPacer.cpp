#include "platform/net/MissPacer.h"

#include <algorithm>

namespace crvn {

namespace {
// Addresses whose budget is whole again are forgotten at most this often.
constexpr Duration kSweepInterval = std::chrono::seconds(1);
}  // namespace

double MissPacer::tokensAt(const Bucket& bucket, TimePoint now) const {
  const double elapsed = std::chrono::duration<double>(std::max(now - bucket.at, Duration::zero())).count();
  return std::min(limits_.burst, bucket.tokens + elapsed * limits_.perSecond);
}

Duration MissPacer::spend(const std::string& address, TimePoint now) {
  std::lock_guard lock(mutex_);
  if (now - lastSweep_ >= kSweepInterval) {
    lastSweep_ = now;
    std::erase_if(buckets_, [&](const auto& entry) { return tokensAt(entry.second, now) >= limits_.burst; });
  }
  auto found = buckets_.find(address);
  if (found == buckets_.end()) found = buckets_.emplace(address, Bucket{limits_.burst, now}).first;
  Bucket& bucket = found->second;
  // Connections spend from their own threads, each with the time it read: a
  // time read before another's spending counts as that one's, or the budget
  // would come back twice for the time in between.
  const TimePoint at = std::max(now, bucket.at);
  bucket.tokens = tokensAt(bucket, at) - 1;
  bucket.at = at;
  const Duration late = at - now;
  if (bucket.tokens >= 0) return late;
  return late + std::chrono::duration_cast<Duration>(
                    std::chrono::duration<double>(-bucket.tokens / limits_.perSecond));
}

size_t MissPacer::trackedAddresses() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

}  // namespace crvn

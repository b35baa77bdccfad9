#include "platform/net/ConnectionRate.h"

#include <algorithm>

namespace crvn {

namespace {
// Forgetting runs at most this often, and only once many addresses are known.
constexpr Duration kSweepInterval = std::chrono::seconds(1);
constexpr size_t kSweepAbove = 64;
}  // namespace

double ConnectionRate::tokensAt(const Bucket& bucket, TimePoint now) const {
  const double elapsed = std::chrono::duration<double>(std::max(now - bucket.at, Duration::zero())).count();
  return std::min(limits_.burst, bucket.tokens + elapsed * limits_.perSecond);
}

void ConnectionRate::forgetFullBuckets(TimePoint now) {
  lastSweep_ = now;
  std::erase_if(buckets_, [&](const auto& entry) { return tokensAt(entry.second, now) >= limits_.burst; });
}

bool ConnectionRate::admits(const std::string& address, TimePoint now) {
  auto found = buckets_.find(address);
  if (found == buckets_.end()) {
    if (buckets_.size() >= kSweepAbove && now - lastSweep_ >= kSweepInterval) forgetFullBuckets(now);
    if (buckets_.size() >= kMaxAddresses) return false;
    found = buckets_.emplace(address, Bucket{limits_.burst, now}).first;
  }
  Bucket& bucket = found->second;
  bucket.tokens = tokensAt(bucket, now);
  bucket.at = now;
  if (bucket.tokens < 1) return false;
  bucket.tokens -= 1;
  return true;
}

}  // namespace crvn

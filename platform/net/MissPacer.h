#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Clock.h"

namespace crvn {

// How soon the requests that get an error answer (misses) are answered for
// addresses that are never refused, such as the television being played
// to: each address has a budget, a bucket of tokens on the dispatch clock; a
// miss within it is answered at once, one past it once the budget has come
// back for it, after the misses that wait before it. A host at such an
// address that asks for what is not there as fast as it can is so answered
// at the budget's rate, however many connections it asks on, and never
// refused. Locked: connections spend from their threads.
class MissPacer {
 public:
  struct Limits {
    double perSecond = 0;
    double burst = 0;
  };

  explicit MissPacer(Limits limits) : limits_(limits) {}

  // Spends a miss of the address at `now`: how long from `now` its answer
  // waits (zero within the budget, unless `now` is older than the time of
  // the address's last miss, which it then counts as).
  Duration spend(const std::string& address, TimePoint now);
  size_t trackedAddresses() const;

 private:
  struct Bucket {
    double tokens = 0;  // below zero: the misses that wait
    TimePoint at{};
  };
  double tokensAt(const Bucket& bucket, TimePoint now) const;

  const Limits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  TimePoint lastSweep_{};
};

}  // namespace crvn

#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Clock.h"

namespace crvn {

// How fast each peer address may open new connections: a bucket of tokens
// per address on the dispatch clock, so that a server can refuse a peer's
// connections past its rate at the accept, before they cost anything more.
// Addresses whose buckets have filled up again are forgotten. Not locked:
// its owner uses it on one thread.
class ConnectionRate {
 public:
  struct Limits {
    double perSecond = 0;
    double burst = 0;
  };
  // Past this many addresses at once, a new one is refused until some are forgotten.
  static constexpr size_t kMaxAddresses = 4096;

  explicit ConnectionRate(Limits limits) : limits_(limits) {}

  // Whether a new connection from the address is within its rate at `now`;
  // if so it takes its token.
  bool admits(const std::string& address, TimePoint now);
  size_t trackedAddresses() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    TimePoint at{};
  };
  double tokensAt(const Bucket& bucket, TimePoint now) const;
  void forgetFullBuckets(TimePoint now);

  Limits limits_;
  std::unordered_map<std::string, Bucket> buckets_;
  TimePoint lastSweep_{};
};

}  // namespace crvn

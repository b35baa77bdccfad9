#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/net/ConnectionRate.h"

namespace crvn {

// How many requests that get an error answer (for what is not there, or
// bad ones) peers may make: each address has a budget, and all of them
// share one, so that a flood from many addresses costs no more than one
// from a few. Both are buckets of tokens on the dispatch clock. An address
// that misses past either is barred for a while: until then each of its
// misses is refused, whatever its budget, and its owner may refuse its new
// connections. Locked: connections spend from their threads, the listening
// thread asks.
class MissBudget {
 public:
  struct Limits {
    ConnectionRate::Limits perAddress;
    ConnectionRate::Limits shared;
    Duration barTime{};
  };
  // Past this many barred addresses at once, a new one is not remembered
  // (its misses are still refused while its budget is spent).
  static constexpr size_t kMaxBarred = ConnectionRate::kMaxAddresses;

  explicit MissBudget(Limits limits);

  // Spends a miss of the address at `now`; false when it is barred or has
  // no budget left, which bars it until `now` + the bar time.
  bool spend(const std::string& address, TimePoint now);
  // Until when the address is barred, when it is at `now`.
  std::optional<TimePoint> barredUntil(const std::string& address, TimePoint now) const;

 private:
  void forgetEnded(TimePoint now);

  const Duration barTime_;
  mutable std::mutex mutex_;
  ConnectionRate perAddress_;
  ConnectionRate shared_;
  std::unordered_map<std::string, TimePoint> barred_;
  TimePoint lastSweep_{};
};

}  // namespace crvn

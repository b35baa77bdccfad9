#pragma once

#include <atomic>
#include <cstdint>

namespace crvn {

// Counts ongoing network activities and announces on the bus when the first
// one starts and the last one ends. The count never goes below 0.
class CRVNCore {
 public:
  static CRVNCore& crvnCore();

  int32_t didStartNetworkActivity();
  int32_t didStopNetworkActivity();
  int32_t networkActivityCount() const { return _networkActivityCounter.load(); }

 private:
  CRVNCore() = default;
  std::atomic<int32_t> _networkActivityCounter{0};
};

// Shorthand for reporting the start and end of a network activity.
class CRVNNetworkIndicator {
 public:
  static void Show() { CRVNCore::crvnCore().didStartNetworkActivity(); }
  static void Hide() { CRVNCore::crvnCore().didStopNetworkActivity(); }
};

}  // namespace crvn

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"

#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"

namespace crvn {

CRVNCore& CRVNCore::crvnCore() {
  static auto* core = new CRVNCore();
  return *core;
}

int32_t CRVNCore::didStartNetworkActivity() {
  int32_t count = _networkActivityCounter.fetch_add(1) + 1;
  if (count == 1) CRVNNotifications::Post(CRVNDidStartNetworkActivityNotification);
  return count;
}

int32_t CRVNCore::didStopNetworkActivity() {
  // A stop without a matching start leaves the count at 0 and announces
  // nothing; the compare-and-swap keeps concurrent changes intact.
  int32_t current = _networkActivityCounter.load();
  for (;;) {
    if (current <= 0) return 0;
    if (_networkActivityCounter.compare_exchange_weak(current, current - 1)) break;
  }
  if (current - 1 == 0) CRVNNotifications::Post(CRVNDidStopNetworkActivityNotification);
  return current - 1;
}

}  // namespace crvn

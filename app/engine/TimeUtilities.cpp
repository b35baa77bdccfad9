#include "app/engine/TimeUtilities.h"

namespace crvn {

// The host clock (CLOCK_MONOTONIC) ticks in nanoseconds: its timebase is 1/1.
uint64_t hostTicksToNanoseconds(uint64_t ticks) { return ticks; }

HostTimeval hostTicksToTimeval(uint64_t ticks) {
  const uint64_t nanoseconds = hostTicksToNanoseconds(ticks);
  return {int64_t(nanoseconds / 1000000000), int32_t(nanoseconds % 1000000000 / 1000)};
}

void addMicrosecondsToTimeval(HostTimeval& time, int64_t microseconds) {
  const int64_t total = time.microseconds + microseconds;
  time.seconds += total / 1000000;
  int64_t remainder = total % 1000000;
  if (remainder < 0) {
    time.seconds -= 1;
    remainder += 1000000;
  }
  time.microseconds = int32_t(remainder);
}

int64_t timevalDifferenceMicroseconds(const HostTimeval& a, const HostTimeval& b) {
  return (a.seconds - b.seconds) * 1000000 + a.microseconds - b.microseconds;
}

}  // namespace crvn

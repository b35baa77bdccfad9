#pragma once

#include <cstdint>

namespace crvn {

// A time as whole seconds and microseconds (0 to 999,999 once normalised).
struct HostTimeval {
  int64_t seconds = 0;
  int32_t microseconds = 0;
  bool operator==(const HostTimeval&) const = default;
};

// Host-clock ticks (the dispatch layer's clock, CLOCK_MONOTONIC) to nanoseconds.
uint64_t hostTicksToNanoseconds(uint64_t ticks);
HostTimeval hostTicksToTimeval(uint64_t ticks);
// Adds (or, negative, takes away) microseconds, borrowing a second when the
// microseconds would go negative.
void addMicrosecondsToTimeval(HostTimeval& time, int64_t microseconds);
// a - b in microseconds.
int64_t timevalDifferenceMicroseconds(const HostTimeval& a, const HostTimeval& b);

}  // namespace crvn

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Bounds the rate of the log as a whole, so that no peer on the network can
// flood it and push the program's own lines out of the rotated files: a
// token bucket of bytes on the dispatch clock. Entries past the budget are
// left out and counted; the next entry that fits is told how many. Any thread.
class CRVNLogRateLimiter {
 public:
  // About 2.8 MiB a minute once the burst is spent.
  static constexpr size_t kBytesPerSecond = 48 * 1024;
  // What a start or a short busy spell may log at once.
  static constexpr size_t kBurstBytes = 512 * 1024;
  // An entry costs its length and this much for the date, process and thread of its line.
  static constexpr size_t kLineOverheadBytes = 64;

  struct Admission {
    bool admitted = false;
    // When admitted: how many entries were left out since the last admitted one.
    uint64_t leftOutBefore = 0;
  };

  // Takes the cost of an entry of `entryBytes` from the budget, or counts it as left out.
  Admission admit(size_t entryBytes);

 private:
  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;  // a clock installed anew starts a full bucket
  TimePoint refilledAt_{};
  double tokens_ = 0;
  uint64_t leftOut_ = 0;
};

}  // namespace crvn

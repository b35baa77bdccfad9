#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/dispatch/Clock.h"

namespace crvn {

// Bounds the rate of the log as a whole, so that no peer on the network can
// flood it and push the program's own lines out of the rotated files: a
// token bucket of bytes on the dispatch clock. Entries past the budget are
// left out and counted; the next entry that fits is told how many. Entries
// of one sender class also share a bucket of a quarter of the budget, so
// that a flood of one kind of line (a peer's requests) leaves room for the
// program's other lines. Any thread.
class CRVNLogRateLimiter {
 public:
  // About 2.8 MiB a minute once the burst is spent.
  static constexpr size_t kBytesPerSecond = 48 * 1024;
  // What a start or a short busy spell may log at once.
  static constexpr size_t kBurstBytes = 512 * 1024;
  // What the entries of one sender class may take of them.
  static constexpr size_t kSenderBytesPerSecond = kBytesPerSecond / 4;
  static constexpr size_t kSenderBurstBytes = kBurstBytes / 4;
  // An entry costs its length and this much for the date, process and thread of its line.
  static constexpr size_t kLineOverheadBytes = 64;

  struct Admission {
    bool admitted = false;
    // When admitted: how many entries were left out since the last admitted one.
    uint64_t leftOutBefore = 0;
  };

  // Takes the cost of an entry of `entryBytes` from the budget (and from its
  // sender class's, when it names one), or counts it as left out.
  Admission admit(size_t entryBytes, std::string_view senderClass = {});

 private:
  struct Bucket {
    TimePoint refilledAt{};
    double tokens = 0;
    // Refills the bucket for the time since its last refill, to at most `burst`.
    void refill(TimePoint now, size_t bytesPerSecond, size_t burst);
  };

  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;  // a clock installed anew starts full buckets
  Bucket all_;
  std::map<std::string, Bucket, std::less<>> senders_;  // sender class names are the program's own
  uint64_t leftOut_ = 0;
};

}  // namespace crvn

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

// Bounds the rate of the log, so that no peer on the network can flood it
// and push the program's own lines out of the rotated files: token buckets
// of bytes on the dispatch clock. Entries past a budget are left out and
// counted; the next entry that fits is told how many. The program's own
// entries share one budget, of which one sender class takes at most a
// quarter, so that one busy kind of line leaves room for the others. Lines
// that peers on the network cause (other than the television being played
// to) have a small budget of their own and never take from the program's.
// Any thread.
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

  // The peers' lines: an hour of a flood takes under 4 MB, so that the
  // lines of the start stay in the log files for hours of it.
  static constexpr size_t kPeerBytesPerSecond = 1024;
  static constexpr size_t kPeerBurstBytes = 64 * 1024;
  // What the line that counts the peers' lines left out costs them.
  static constexpr size_t kCountLineBytes = kLineOverheadBytes + 64;

  struct Admission {
    bool admitted = false;
    // When admitted: how many entries were left out since the last admitted one.
    uint64_t leftOutBefore = 0;
  };

  // Takes the cost of an entry of `entryBytes` from the budget (and from its
  // sender class's, when it names one), or counts it as left out.
  Admission admit(size_t entryBytes, std::string_view senderClass = {});
  // Decides on a peer's line before it is made, so that a line past the
  // budget costs next to nothing: true while the peers' budget is not spent;
  // false counts the line as left out.
  bool admitsPeerLine();
  // Takes the cost of an admitted peer's entry of `entryBytes` (the budget
  // may go below nothing by one line, which its refill pays back); answers
  // how many peers' lines were left out since the last one charged, and then
  // also takes the cost of the line that tells it.
  uint64_t chargePeerLine(size_t entryBytes);

 private:
  struct Bucket {
    TimePoint refilledAt{};
    double tokens = 0;
    // Refills the bucket for the time since its last refill, to at most `burst`.
    void refill(TimePoint now, size_t bytesPerSecond, size_t burst);
  };

  // Under mutex_: the time now; a clock installed anew starts full buckets.
  TimePoint nowLocked(const std::shared_ptr<Clock>& clock);

  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;
  Bucket all_;
  std::map<std::string, Bucket, std::less<>> senders_;  // sender class names are the program's own
  uint64_t leftOut_ = 0;
  Bucket peers_;
  uint64_t peersLeftOut_ = 0;
};

}  // namespace crvn

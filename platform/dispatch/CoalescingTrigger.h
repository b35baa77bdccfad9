#pragma once

#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// Runs an action at most a few times for each interval of the dispatch
// clock, however often it is asked for: a request runs it at once, on the
// caller's thread, while the burst lasts; once the burst is spent, the
// requests that come are merged into one run on the main queue when the
// next interval is over. A clock installed anew starts with the whole burst.
// Any thread.
class CoalescingTrigger : public std::enable_shared_from_this<CoalescingTrigger> {
 public:
  // At most `burst` runs at once, then one each `interval`.
  static std::shared_ptr<CoalescingTrigger> create(Duration interval, int burst, Task action);
  ~CoalescingTrigger();

  void request();

 private:
  CoalescingTrigger(Duration interval, int burst, Task action)
      : interval_(interval), burst_(burst), action_(std::move(action)) {}
  // Under mutex_: adds the runs the time since the last refill gave back.
  void refill(TimePoint now);
  void runMerged();

  const Duration interval_;
  const double burst_;
  const Task action_;
  std::mutex mutex_;
  std::weak_ptr<Clock> clock_;
  double runs_ = 0;
  TimePoint refilledAt_{};
  Cancelable merged_;  // set while merged requests wait for their run
};

}  // namespace crvn

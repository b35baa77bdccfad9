#include "platform/dispatch/CoalescingTrigger.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<CoalescingTrigger> CoalescingTrigger::create(Duration interval, int burst, Task action) {
  return std::shared_ptr<CoalescingTrigger>(new CoalescingTrigger(interval, burst, std::move(action)));
}

CoalescingTrigger::~CoalescingTrigger() { merged_.cancel(); }

void CoalescingTrigger::refill(TimePoint now) {
  const auto clock = currentClock();
  if (clock_.lock() != clock) {
    clock_ = clock;
    runs_ = burst_;
    merged_.cancel();
    merged_ = {};
  } else if (now > refilledAt_) {
    runs_ = std::min(burst_, runs_ + double((now - refilledAt_).count()) / double(interval_.count()));
  }
  refilledAt_ = now;
}

void CoalescingTrigger::request() {
  {
    std::lock_guard lock(mutex_);
    refill(currentClock()->now());
    if (merged_) return;
    if (runs_ < 1) {
      const auto wait = Duration(int64_t((1 - runs_) * double(interval_.count())) + 1);
      merged_ = mainQueue().after(wait, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runMerged();
      });
      return;
    }
    runs_ -= 1;
  }
  action_();
}

void CoalescingTrigger::runMerged() {
  {
    std::lock_guard lock(mutex_);
    merged_ = {};
    refill(currentClock()->now());
    runs_ = std::max(0.0, runs_ - 1);
  }
  action_();
}

}  // namespace crvn

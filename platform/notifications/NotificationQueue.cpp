#include "platform/notifications/NotificationQueue.h"

#include <algorithm>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

NotificationQueue& NotificationQueue::defaultQueue() {
  static auto* queue = new NotificationQueue(NotificationCenter::defaultCenter());
  return *queue;
}

void NotificationQueue::enqueue(Notification notification, PostingStyle style) {
  if (style == PostingStyle::Now) {
    center_.post(notification);
    return;
  }
  bool scheduleFlush = false;
  {
    std::lock_guard lock(mutex_);
    bool coalesced = std::any_of(waiting_.begin(), waiting_.end(),
                                 [&](const Notification& n) { return n.name() == notification.name(); });
    if (!coalesced) waiting_.push_back(std::move(notification));
    if (!flushScheduled_) {
      flushScheduled_ = true;
      scheduleFlush = true;
    }
  }
  // Tasks already queued on the main queue belong to the current pass; the
  // flush runs after them.
  if (scheduleFlush) mainQueue().async([this] { flush(); });
}

void NotificationQueue::flush() {
  std::deque<Notification> due;
  {
    std::lock_guard lock(mutex_);
    due.swap(waiting_);
    flushScheduled_ = false;
  }
  for (const auto& n : due) center_.post(n);
}

size_t NotificationQueue::waitingCount() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace crvn

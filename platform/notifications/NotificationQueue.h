#pragma once

#include <deque>
#include <mutex>

#include "platform/notifications/NotificationCenter.h"

namespace crvn {

enum class PostingStyle { Now, Soon };

// The main queue's notification queue. "Now" delivers at once; "Soon" waits
// for the end of the current pass of the main queue, and a notification whose
// name is already waiting is merged into the waiting one (the first one
// posted is the one delivered). Used on the main queue only.
class NotificationQueue {
 public:
  static NotificationQueue& defaultQueue();
  explicit NotificationQueue(NotificationCenter& center) : center_(center) {}

  void enqueue(Notification notification, PostingStyle style);
  size_t waitingCount() const;

 private:
  void flush();

  NotificationCenter& center_;
  mutable std::mutex mutex_;
  std::deque<Notification> waiting_;
  bool flushScheduled_ = false;
};

}  // namespace crvn

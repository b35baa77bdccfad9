#include "corvanetvsdk/CRVNDLNA/Zundra/ReceiverSearchSettling.h"

#include <utility>

#include "platform/dispatch/MainQueue.h"

namespace crvn {

std::shared_ptr<ReceiverSearchSettling> ReceiverSearchSettling::create(Settled settled) {
  return std::shared_ptr<ReceiverSearchSettling>(new ReceiverSearchSettling(std::move(settled)));
}

void ReceiverSearchSettling::begin() {
  uint64_t search = 0;
  Cancelable earlier;
  {
    std::lock_guard lock(mutex_);
    search = ++search_;
    allFound_ = false;
    told_ = false;
    describing_.clear();
    earlier = std::exchange(timeout_, Cancelable());
  }
  earlier.cancel();
  std::weak_ptr<ReceiverSearchSettling> weak = weak_from_this();
  auto timeout = mainQueue().after(kTimeout, [weak, search] {
    if (auto self = weak.lock()) self->settleWhenDone(search, true);
  });
  {
    std::lock_guard lock(mutex_);
    if (search == search_ && !told_) {
      timeout_ = timeout;
      return;
    }
  }
  timeout.cancel();
}

void ReceiverSearchSettling::end() {
  Cancelable timeout;
  {
    std::lock_guard lock(mutex_);
    ++search_;
    told_ = true;
    describing_.clear();
    timeout = std::exchange(timeout_, Cancelable());
  }
  timeout.cancel();
}

void ReceiverSearchSettling::allFoundForNow() {
  uint64_t search = 0;
  {
    std::lock_guard lock(mutex_);
    allFound_ = true;
    search = search_;
  }
  settleWhenDone(search, false);
}

void ReceiverSearchSettling::describing(const void* receiver) {
  std::lock_guard lock(mutex_);
  if (!told_) describing_.insert(receiver);
}

void ReceiverSearchSettling::described(const void* receiver) {
  uint64_t search = 0;
  {
    std::lock_guard lock(mutex_);
    if (describing_.erase(receiver) == 0) return;
    search = search_;
  }
  settleWhenDone(search, false);
}

void ReceiverSearchSettling::settleWhenDone(uint64_t search, bool timedOut) {
  Cancelable timeout;
  {
    std::lock_guard lock(mutex_);
    if (search != search_ || told_) return;
    if (!timedOut && (!allFound_ || !describing_.empty())) return;
    told_ = true;
    describing_.clear();
    timeout = std::exchange(timeout_, Cancelable());
  }
  timeout.cancel();
  if (settled_) settled_(timedOut);
}

}  // namespace crvn

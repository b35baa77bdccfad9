#include "platform/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/PerformTrace.h"

namespace crvn {

void DispatchQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  async([&] {
    task();
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
}

Cancelable DispatchQueue::after(Duration delay, Task task) {
  return at(currentClock()->now() + delay, std::move(task));
}

Cancelable DispatchQueue::at(TimePoint deadline, Task task) {
  task = CRVNDDPerformDebugger::trace(std::move(task), this);
  auto handle = Cancelable::make();
  std::weak_ptr<DispatchQueue> weakQueue = weak_from_this();
  scheduleCancelable(deadline, handle, [weakQueue, handle, task = std::move(task)]() mutable {
    if (handle.isCancelled()) return;
    if (auto queue = weakQueue.lock()) {
      queue->async([handle, task = std::move(task)] {
        if (!handle.isCancelled()) task();
      });
    }
  });
  return handle;
}

namespace {
// Each tick is due one interval after the previous deadline, so the series
// does not drift by the time its ticks take.
void scheduleTick(std::weak_ptr<DispatchQueue> weakQueue, TimePoint deadline, Duration interval,
                  std::shared_ptr<Task> tick, Cancelable series) {
  scheduleCancelable(deadline, series, [=] {
    if (series.isCancelled()) return;
    auto target = weakQueue.lock();
    if (!target) return;
    target->async([=] {
      if (series.isCancelled()) return;
      (*tick)();
      scheduleTick(weakQueue, deadline + interval, interval, tick, series);
    });
  });
}
}  // namespace

void RepeatingTimer::start(std::shared_ptr<DispatchQueue> queue, Duration interval, Task tick) {
  stop();
  running_ = Cancelable::make();
  scheduleTick(queue, currentClock()->now() + interval, interval, std::make_shared<Task>(std::move(tick)),
               running_);
}

void RepeatingTimer::stop() { running_.cancel(); }

}  // namespace crvn

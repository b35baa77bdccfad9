#include "platform/dispatch/ManualQueue.h"

#include <condition_variable>

#include "platform/dispatch/Clock.h"

namespace crvn {

ManualQueue::ManualQueue() : DispatchQueue("com.apple.main-thread"), owner_(std::this_thread::get_id()) {}

std::shared_ptr<ManualQueue> ManualQueue::create(std::shared_ptr<FakeClock> clock) {
  auto queue = std::shared_ptr<ManualQueue>(new ManualQueue());
  if (clock) {
    std::weak_ptr<ManualQueue> weak = queue;
    clock->setAfterFire([weak] {
      if (auto q = weak.lock(); q && q->isCurrent()) q->runUntilIdle();
    });
  }
  return queue;
}

void ManualQueue::async(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool ManualQueue::isCurrent() const {
  std::lock_guard lock(mutex_);
  return owner_ == std::this_thread::get_id();
}

void ManualQueue::sync(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  DispatchQueue::sync(task);
}

size_t ManualQueue::runUntilIdle() {
  size_t ran = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void ManualQueue::adoptCurrentThread() {
  std::lock_guard lock(mutex_);
  owner_ = std::this_thread::get_id();
}

}  // namespace crvn

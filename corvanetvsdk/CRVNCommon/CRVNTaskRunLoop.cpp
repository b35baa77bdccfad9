#include "corvanetvsdk/CRVNCommon/CRVNTaskRunLoop.h"

namespace crvn {

std::shared_ptr<CRVNTaskRunLoop> CRVNTaskRunLoop::create() {
  return std::shared_ptr<CRVNTaskRunLoop>(new CRVNTaskRunLoop());
}

void CRVNTaskRunLoop::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

bool CRVNTaskRunLoop::isCurrent() const { return owner_.load() == std::this_thread::get_id(); }

void CRVNTaskRunLoop::runOnce() {
  Task task;
  {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [this] { return !tasks_.empty() || woken_; });
    woken_ = false;
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

void CRVNTaskRunLoop::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  posted_.notify_all();
}

}  // namespace crvn

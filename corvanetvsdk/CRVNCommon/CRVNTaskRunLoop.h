#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// The run loop of a blocking task: work posted here runs on the thread that
// is blocked in the task, one posted task per turn. Nothing runs while no
// thread turns it.
class CRVNTaskRunLoop final : public DispatchQueue {
 public:
  static std::shared_ptr<CRVNTaskRunLoop> create();

  void async(Task task) override;
  bool isCurrent() const override;

  // Makes the calling thread the one that runs the loop.
  void adoptCurrentThread() { owner_.store(std::this_thread::get_id()); }
  // Waits until work is posted or wake() is called, then runs one posted task.
  void runOnce();
  // Ends the current (or next) wait of runOnce.
  void wake();

 private:
  CRVNTaskRunLoop() : DispatchQueue("CRVNTaskRunLoop") {}
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  bool woken_ = false;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace crvn

#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"

class QObject;

namespace crvn {

// The main queue of the windowed program: tasks run on the GUI thread's event
// loop, one at a time, in the order posted. Delayed work goes through
// DispatchQueue::after and the current clock.
class QtMainQueue final : public DispatchQueue {
 public:
  // Called on the GUI thread once the QApplication exists.
  static std::shared_ptr<QtMainQueue> create();
  ~QtMainQueue() override;

  // Drops the task once the application is being destroyed.
  void async(Task task) override;
  bool isCurrent() const override;

  // On the GUI thread, where its event loop can no longer run (the window
  // system is gone): runs the posted tasks, and those posted meanwhile, until
  // `done` answers true (true) or the limit has passed (false). Nothing of the
  // window system is processed.
  bool runTasksUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

 private:
  QtMainQueue();
  std::mutex postedLock_;
  std::condition_variable postedChanged_;
  uint64_t posted_ = 0;
  // Lives in the GUI thread; tasks are queued calls on it.
  std::unique_ptr<QObject> receiver_;
};

}  // namespace crvn

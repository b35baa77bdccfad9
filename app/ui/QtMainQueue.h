#pragma once

#include <memory>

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

  void async(Task task) override;
  bool isCurrent() const override;

 private:
  QtMainQueue();
  // Lives in the GUI thread; tasks are queued calls on it.
  std::unique_ptr<QObject> receiver_;
};

}  // namespace crvn

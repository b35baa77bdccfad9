#include "tests/support/FakeMainLoop.h"

#include <mutex>
#include <vector>

#include "platform/dispatch/MainQueue.h"

namespace crvn::test {

FakeMainLoop::FakeMainLoop()
    : clock_(std::make_shared<FakeClock>()),
      queue_(ManualQueue::create(clock_)),
      previousClock_(currentClock()),
      previousMain_(mainQueuePtr()) {
  setCurrentClock(clock_);
  setMainQueue(queue_);
}

FakeMainLoop::~FakeMainLoop() {
  queue_->runUntilIdle();
  setMainQueue(previousMain_);
  setCurrentClock(previousClock_);
  // A thread of a process-wide service (the network monitor, say) may have
  // read the main queue or the clock just before they were put back, and
  // post to it a moment later: like the program's own, they stay valid until
  // the process ends. What they are given then never runs.
  static auto* retired = new std::vector<std::shared_ptr<void>>;
  static std::mutex retiredMutex;
  std::lock_guard lock(retiredMutex);
  retired->push_back(queue_);
  retired->push_back(clock_);
}

}  // namespace crvn::test

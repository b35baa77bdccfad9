#include "tests/support/FakeMainLoop.h"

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
}

}  // namespace crvn::test

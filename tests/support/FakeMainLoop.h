#pragma once

#include <memory>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ManualQueue.h"

namespace crvn::test {

// Installs a fake clock and a manual main queue owned by the test's thread
// for the lifetime of the object, and puts the previous ones back after.
class FakeMainLoop {
 public:
  FakeMainLoop();
  ~FakeMainLoop();
  FakeMainLoop(const FakeMainLoop&) = delete;
  FakeMainLoop& operator=(const FakeMainLoop&) = delete;

  // Advances the clock; every due task and whatever it posts to the main
  // queue has run when this returns.
  void advance(Duration by) { clock_->advance(by); }
  size_t runUntilIdle() { return queue_->runUntilIdle(); }
  FakeClock& clock() { return *clock_; }
  ManualQueue& queue() { return *queue_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<ManualQueue> queue_;
  std::shared_ptr<Clock> previousClock_;
  std::shared_ptr<DispatchQueue> previousMain_;
};

}  // namespace crvn::test

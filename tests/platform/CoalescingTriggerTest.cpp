#include <gtest/gtest.h>

#include "platform/dispatch/CoalescingTrigger.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// The burst runs at once; however many requests come after it, they make
// one run when the next interval is over, and none before; a quiet spell
// gives the burst back.
TEST(CoalescingTrigger, RunsABurstThenOncePerInterval) {
  test::FakeMainLoop loop;
  int runs = 0;
  auto trigger = CoalescingTrigger::create(250ms, 3, [&] { ++runs; });
  for (int i = 0; i < 3; ++i) trigger->request();
  EXPECT_EQ(runs, 3);
  for (int i = 0; i < 1000; ++i) {
    trigger->request();
    loop.advance(100us);
  }
  EXPECT_EQ(runs, 3);
  loop.advance(149ms);
  EXPECT_EQ(runs, 3);
  loop.advance(2ms);
  EXPECT_EQ(runs, 4);
  for (int i = 0; i < 1000; ++i) {
    trigger->request();
    loop.advance(1ms);
  }
  EXPECT_LE(runs, 4 + 4 + 1);
  EXPECT_GE(runs, 4 + 3);
  loop.advance(10s);
  const int settled = runs;
  for (int i = 0; i < 3; ++i) trigger->request();
  EXPECT_EQ(runs, settled + 3);

  // Merged requests left when the trigger goes never run.
  trigger->request();
  trigger.reset();
  loop.advance(10s);
  EXPECT_EQ(runs, settled + 3);
  EXPECT_EQ(loop.clock().pendingCount(), 0u);
}

// Under a clock installed anew (a new run of the main loop) it has its whole
// burst, whatever waited under the old one.
TEST(CoalescingTrigger, AClockInstalledAnewGivesTheBurstBack) {
  int runs = 0;
  auto trigger = CoalescingTrigger::create(250ms, 1, [&] { ++runs; });
  {
    test::FakeMainLoop first;
    trigger->request();
    trigger->request();
    EXPECT_EQ(runs, 1);
  }
  test::FakeMainLoop second;
  trigger->request();
  EXPECT_EQ(runs, 2);
}

}  // namespace

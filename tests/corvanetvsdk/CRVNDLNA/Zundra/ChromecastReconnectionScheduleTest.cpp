// The tries to bring back a lost play go by the time since the loss: a try
// that fails at once waits its slot out, and the give-up comes as late.
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReconnectionSchedule.h"

#include <gtest/gtest.h>

using namespace crvn;

TEST(ChromecastReconnectionSchedule, TriesBeginAndTheGiveUpComesAtFixedTimesAfterTheLoss) {
  const std::vector<Duration> begins{seconds(1), seconds(13), seconds(27), seconds(45), seconds(71)};
  for (int index = 0; index < ChromecastReconnectionSchedule::kTries; ++index)
    EXPECT_EQ(ChromecastReconnectionSchedule::tryBegins(index), begins[size_t(index)]) << index;
  EXPECT_EQ(ChromecastReconnectionSchedule::givenUpAfter(), seconds(81));

  const TimePoint loss = seconds(1000);
  // Each try fails at once (as one without a route does), or at the end of
  // its slot (as one that times out does): the next step comes at the same time.
  for (const Duration failsAfter : {Duration::zero(), ChromecastReconnectionSchedule::kTrySlot}) {
    SCOPED_TRACE(failsAfter.count());
    ChromecastReconnectionSchedule schedule;
    auto step = schedule.failed(loss);
    EXPECT_FALSE(step.givesUp);
    EXPECT_EQ(step.delay, seconds(1));
    for (int index = 0; index < ChromecastReconnectionSchedule::kTries; ++index) {
      const TimePoint failed = loss + begins[size_t(index)] + failsAfter;
      step = schedule.failed(failed);
      const bool last = index + 1 == ChromecastReconnectionSchedule::kTries;
      EXPECT_EQ(step.givesUp, last) << index;
      EXPECT_EQ(failed + step.delay, loss + (last ? seconds(81) : begins[size_t(index) + 1])) << index;
    }
    // Asked again once the give-up is due: it is, at once.
    step = schedule.failed(loss + seconds(81));
    EXPECT_TRUE(step.givesUp);
    EXPECT_EQ(step.delay, Duration::zero());
    // The play runs again: the next loss counts anew.
    schedule.reset();
    step = schedule.failed(loss + seconds(200));
    EXPECT_FALSE(step.givesUp);
    EXPECT_EQ(step.delay, seconds(1));
  }
}

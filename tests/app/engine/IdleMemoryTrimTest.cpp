#include <gtest/gtest.h>

#include <vector>

#include "app/engine/IdleMemoryTrim.h"
#include "tests/support/FakeMainLoop.h"

namespace crvn {
namespace {

using State = CRVNDeviceTransportState;
using namespace std::chrono_literals;

// The free memory is given back once a play has stopped and stayed stopped
// for the delay; never while a play runs, and once a stop.
TEST(IdleMemoryTrimTest, GivesMemoryBackOnceAPlayHasStayedStopped) {
  struct Step {
    State state;
    Duration after;  // then the clock moves on so far
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int trims;
  };
  const Case cases[] = {
      {"a stop", {{State::Playing, 60s}, {State::Stopped, IdleMemoryTrim::kDelay}}, 1},
      {"a stop, not yet", {{State::Playing, 60s}, {State::Stopped, IdleMemoryTrim::kDelay - 1s}}, 0},
      {"a stop and a new play",
       {{State::Stopped, IdleMemoryTrim::kDelay - 1s}, {State::Transitioning, 1s}, {State::Playing, 60s}},
       0},
      {"two stops",
       {{State::Stopped, IdleMemoryTrim::kDelay - 1s},
        {State::Playing, 1s},
        {State::Stopped, IdleMemoryTrim::kDelay + 60s}},
       1},
      {"a pause", {{State::Playing, 1s}, {State::Paused, 60s}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeMainLoop loop;
    CRVNObservedValue<State> state(State::Undefined);
    int trims = 0;
    IdleMemoryTrim trim(state, [&] {
      ++trims;
      return true;
    });
    for (const Step& step : c.steps) {
      state.set(step.state);
      loop.advance(step.after);
    }
    EXPECT_EQ(trims, c.trims);
  }
}

// Ended with the program before its time: nothing runs after it.
TEST(IdleMemoryTrimTest, NothingRunsAfterItsEnd) {
  test::FakeMainLoop loop;
  CRVNObservedValue<State> state(State::Playing);
  int trims = 0;
  {
    IdleMemoryTrim trim(state, [&] { return ++trims > 0; });
    state.set(State::Stopped);
  }
  loop.advance(IdleMemoryTrim::kDelay * 2);
  EXPECT_EQ(trims, 0);
}

}  // namespace
}  // namespace crvn

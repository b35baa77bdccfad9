#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/engine/IdleMemoryTrim.h"
#include "app/engine/MirroringEngineState.h"
#include "tests/support/FakeMainLoop.h"

namespace crvn {
namespace {

using State = CRVNDeviceTransportState;
using namespace std::chrono_literals;

// The free memory is given back once a play has stopped and stayed stopped
// for the delay; never while a play runs, and once a stop. A TV that answers
// the Stop with no media at all (an empty status list) is read as Undefined
// a moment after its Stopped: that is a stop too.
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
      {"a stop answered with no media",
       {{State::Playing, 60s}, {State::Stopped, 100ms}, {State::Undefined, IdleMemoryTrim::kDelay}},
       1},
      {"a stop answered with no media, not yet",
       {{State::Playing, 60s}, {State::Stopped, 100ms}, {State::Undefined, IdleMemoryTrim::kDelay - 1s}},
       0},
      {"a stop to no media present",
       {{State::Playing, 60s}, {State::NoMediaPresent, IdleMemoryTrim::kDelay}},
       1},
      {"a buffering play", {{State::Playing, 1s}, {State::Buffering, 60s}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeMainLoop loop;
    CRVNObservedValue<State> state(State::Undefined);
    Observable<int32_t> mirroring{int32_t(MirroringEngineState::idle)};
    Observable<uint64_t> files{0};
    int trims = 0;
    IdleMemoryTrim trim(state, mirroring, files, [&] {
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

// A play asked for (a mirroring or a file) while a give-back waits: its
// start, during which the transport state stays as the stop left it until
// the TV reports, takes none, nor after the stop of the play before told
// again meanwhile; the give-back comes once the new play has begun and
// stopped. Whether the TV tells a stop as Stopped or, answering with no
// media, as Undefined.
TEST(IdleMemoryTrimTest, APlayAskedForCancelsTheGiveBack) {
  struct Case {
    const char* name;
    std::function<void(Observable<int32_t>& mirroring, Observable<uint64_t>& files)> ask;
    State stopped;
  };
  const auto mirror = [](Observable<int32_t>& mirroring, Observable<uint64_t>&) {
    mirroring.set(int32_t(MirroringEngineState::starting));
  };
  const auto play = [](Observable<int32_t>&, Observable<uint64_t>& files) { files.set(files.get() + 1); };
  const Case cases[] = {
      {"a mirroring", mirror, State::Stopped},
      {"a file", play, State::Stopped},
      {"a mirroring, after stops with no media", mirror, State::Undefined},
      {"a file, after stops with no media", play, State::Undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeMainLoop loop;
    CRVNObservedValue<State> state(State::Playing);
    Observable<int32_t> mirroring{int32_t(MirroringEngineState::idle)};
    Observable<uint64_t> files{0};
    int trims = 0;
    IdleMemoryTrim trim(state, mirroring, files, [&] {
      ++trims;
      return true;
    });
    state.set(c.stopped);
    loop.advance(IdleMemoryTrim::kDelay - 1s);
    c.ask(mirroring, files);
    loop.advance(60s);
    EXPECT_EQ(trims, 0);
    state.setAlways(c.stopped);
    loop.advance(IdleMemoryTrim::kDelay + 60s);
    EXPECT_EQ(trims, 0);

    state.set(State::Playing);
    mirroring.set(int32_t(MirroringEngineState::mirroring));
    loop.advance(60s);
    state.set(c.stopped);
    mirroring.set(int32_t(MirroringEngineState::idle));
    loop.advance(IdleMemoryTrim::kDelay);
    EXPECT_EQ(trims, 1);

    // Asked for while the play before still plays: the new one plays on
    // without a change of state, and its stop still gives memory back.
    state.set(State::Playing);
    c.ask(mirroring, files);
    loop.advance(60s);
    state.set(c.stopped);
    loop.advance(IdleMemoryTrim::kDelay);
    EXPECT_EQ(trims, 2);
  }
}

// Ended with the program before its time: nothing runs after it.
TEST(IdleMemoryTrimTest, NothingRunsAfterItsEnd) {
  test::FakeMainLoop loop;
  CRVNObservedValue<State> state(State::Playing);
  Observable<int32_t> mirroring{int32_t(MirroringEngineState::idle)};
  Observable<uint64_t> files{0};
  int trims = 0;
  {
    IdleMemoryTrim trim(state, mirroring, files, [&] { return ++trims > 0; });
    state.set(State::Stopped);
  }
  loop.advance(IdleMemoryTrim::kDelay * 2);
  EXPECT_EQ(trims, 0);
}

}  // namespace
}  // namespace crvn

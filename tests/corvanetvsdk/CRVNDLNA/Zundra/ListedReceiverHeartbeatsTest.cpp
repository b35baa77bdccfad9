// When listed Cast receivers are probed, on the fake clock: the TV a second
// after each probe, so that its silence is noticed within 5 s however many
// others are listed; the others in a round at a bounded pace, each probed
// again within its bound and dropped within 30 s of going silent with 100
// listed; the probes of the round begin at a bounded rate, with a bounded
// number under way, whatever the number listed; a receiver that becomes the
// TV is probed at once and then every second. Each receiver is modelled as
// its device probes it: an answer comes at once, a silent one's probe ends
// at its time-out, and two probes in a row without an answer drop it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ListedReceiverHeartbeats.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr Duration kHeartbeatAnswerTime = 5ms;

// Receivers listed at once, by number, on a fake clock of their own;
// receiver 0 is the TV when `withTV`.
class HeartbeatNetwork {
 public:
  struct Receiver {
    bool silent = false;
    int misses = 0;
    std::vector<TimePoint> probes;  // when each began
    std::optional<TimePoint> dropped;
  };

  HeartbeatNetwork(int count, bool withTV, bool silent = false) {
    receivers.resize(size_t(count));
    for (auto& receiver : receivers) receiver.silent = silent;
    if (withTV) tvs.insert(0);
    for (int receiver = 0; receiver < count; ++receiver) next(receiver);
  }
  // As the device tells its pace.
  void next(int receiver) {
    using Pace = ListedReceiverHeartbeats::Pace;
    const Pace pace = tvs.contains(receiver)                 ? Pace::theTV
                      : receivers[size_t(receiver)].misses > 0 ? Pace::missedLast
                                                               : Pace::inTurn;
    heartbeats->next(&receivers[size_t(receiver)], pace,
                     [this, receiver](ListedReceiverHeartbeats::Turn turn) {
                       probe(receiver, std::move(turn));
                       return true;
                     });
  }
  void probe(int receiver, ListedReceiverHeartbeats::Turn turn) {
    Receiver& probed = receivers[size_t(receiver)];
    probed.probes.push_back(now());
    mostAtOnce = std::max(mostAtOnce, heartbeats->underWay());
    const bool answered = !probed.silent;
    mainQueue().after(answered ? kHeartbeatAnswerTime : ChromecastDevice::kProbeTimeout,
                      [this, receiver, answered, turn] {
                        Receiver& ended = receivers[size_t(receiver)];
                        ended.misses = answered ? 0 : ended.misses + 1;
                        if (ended.misses >= 2 && !keepsSilentOnes) {
                          ended.dropped = now();
                          return;
                        }
                        next(receiver);
                      });
  }
  void run(Duration span) { loop.advance(span); }
  TimePoint now() const { return currentClock()->now(); }
  // Probes of the round (every receiver but the TVs) begun since `since`.
  size_t roundProbesSince(TimePoint since) const {
    size_t count = 0;
    for (size_t receiver = 0; receiver < receivers.size(); ++receiver)
      if (!tvs.contains(int(receiver)))
        count += size_t(std::count_if(receivers[receiver].probes.begin(), receivers[receiver].probes.end(),
                                      [&](TimePoint at) { return at >= since; }));
    return count;
  }
  // The longest time between two probes of that receiver begun since `since`.
  Duration longestGap(int receiver, TimePoint since) const {
    Duration longest{};
    std::optional<TimePoint> last;
    for (TimePoint at : receivers[size_t(receiver)].probes) {
      if (at < since) continue;
      if (last) longest = std::max(longest, at - *last);
      last = at;
    }
    return longest;
  }

  test::FakeMainLoop loop;
  std::shared_ptr<ListedReceiverHeartbeats> heartbeats = ListedReceiverHeartbeats::create();
  std::vector<Receiver> receivers;
  std::set<int> tvs;
  size_t mostAtOnce = 0;
  // A silent receiver is never dropped: listed again as often, it keeps its probes going.
  bool keepsSilentOnes = false;
};

TEST(ListedReceiverHeartbeats, TheTVsSilenceIsNoticedWithinFiveSecondsAmongMany) {
  struct Case {
    int others;
    Duration silentAfter;  // into the run
  };
  for (const Case& c : {Case{0, 20s}, Case{100, 20s + 300ms}, Case{1000, 20s + 700ms}, Case{3000, 21s}}) {
    SCOPED_TRACE(c.others);
    HeartbeatNetwork network(c.others + 1, true);
    network.run(c.silentAfter);
    const Duration gap = network.longestGap(0, network.now() - 10s);
    EXPECT_LE(gap, 1s + kHeartbeatAnswerTime) << "the TV is probed a second after each answer";
    network.receivers[0].silent = true;
    const TimePoint silentAt = network.now();
    network.run(6s);
    ASSERT_TRUE(network.receivers[0].dropped);
    // Silent from the answer to the probe under way at most.
    EXPECT_LE(*network.receivers[0].dropped - silentAt, 5s + kHeartbeatAnswerTime);
  }
}

// Each other receiver is probed again within its bound, and one that goes
// silent (whatever its place in the round) is dropped in time.
TEST(ListedReceiverHeartbeats, EachOtherReceiverIsProbedWithinItsBoundAndDroppedInTime) {
  struct Case {
    int listed;
    Duration bound;     // between two probes of a receiver
    Duration dropTime;  // from its silence to its drop
  };
  for (const Case& c : {Case{3, 1s + kHeartbeatAnswerTime, 5500ms}, Case{10, 2s, 6500ms}, Case{100, 21s, 30s},
                        Case{1000, 201s, 210s}}) {
    SCOPED_TRACE(c.listed);
    HeartbeatNetwork network(c.listed, true);
    network.run(c.bound * 3);
    const TimePoint settled = network.now() - c.bound * 2;
    for (int receiver = 1; receiver < c.listed; ++receiver) {
      ASSERT_GE(network.receivers[size_t(receiver)].probes.size(), 2u) << receiver;
      EXPECT_LE(network.longestGap(receiver, settled), c.bound) << receiver;
    }
    const std::vector<int> silent = {1, c.listed / 2, c.listed - 1};
    std::vector<TimePoint> silentAt;
    for (int receiver : silent) {
      network.receivers[size_t(receiver)].silent = true;
      silentAt.push_back(network.now());
      network.run(c.bound / 3);
    }
    network.run(c.dropTime);
    for (size_t at = 0; at < silent.size(); ++at) {
      const auto& receiver = network.receivers[size_t(silent[at])];
      ASSERT_TRUE(receiver.dropped) << silent[at];
      EXPECT_LE(*receiver.dropped - silentAt[at], c.dropTime) << silent[at];
    }
  }
}

TEST(ListedReceiverHeartbeats, TheRoundsProbesBeginAtABoundedRateWhateverTheNumberListed) {
  for (int listed : {20, 100, 1000, 5000}) {
    for (bool silent : {false, true}) {
      SCOPED_TRACE(testing::Message() << listed << (silent ? " silent" : " answering"));
      HeartbeatNetwork network(listed, true, silent);
      network.keepsSilentOnes = true;
      const TimePoint from = network.now();
      network.run(30s);
      const size_t rate = network.roundProbesSince(from) / 30;
      EXPECT_LE(rate, size_t(1s / ListedReceiverHeartbeats::kSpacing));
      EXPECT_LE(network.mostAtOnce, ListedReceiverHeartbeats::kProbesAtOnce);
      if (!silent) {
        EXPECT_GE(rate, size_t(1s / ListedReceiverHeartbeats::kSpacing) - 1) << "the round is kept busy";
      }
    }
  }
}

TEST(ListedReceiverHeartbeats, AReceiverThatBecomesTheTVIsProbedAtOnceThenEverySecond) {
  HeartbeatNetwork network(100, false);
  network.run(20s + 50ms);
  // Receiver 42 waits in the round, or for its place there.
  auto& chosen = network.receivers[42];
  const size_t before = chosen.probes.size();
  const TimePoint chosenAt = network.now();
  network.tvs.insert(42);
  network.heartbeats->becameTheTV(&chosen);
  ASSERT_EQ(chosen.probes.size(), before + 1);
  EXPECT_EQ(chosen.probes.back(), chosenAt);
  network.run(10s);
  EXPECT_LE(network.longestGap(42, chosenAt), 1s + kHeartbeatAnswerTime);
  EXPECT_GE(chosen.probes.size(), before + 10);
}

}  // namespace

// Probes of lost receivers take turns: no more under way at once than the
// bound, in the order they asked, each turn lasting at least its shortest
// time, so that however many receivers are lost their probes begin at a
// bounded pace; one no longer wanted takes no turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbeTurns.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {

constexpr Duration kTurn = std::chrono::milliseconds(250);

// Askers by number; the turns each holds while its probe is under way.
class LostReceiverProbeTurnsTest : public ::testing::Test {
 protected:
  void ask(int asker, bool wanted = true) {
    turns->ask([wanted] { return wanted; },
               [this, asker](LostReceiverProbeTurns::Turn turn) {
                 begun.push_back(asker);
                 held[asker] = std::move(turn);
                 mostAtOnce = std::max(mostAtOnce, held.size());
               });
  }
  // The probe of that asker has ended.
  void end(int asker) {
    held.erase(asker);
    loop.runUntilIdle();
  }

  test::FakeMainLoop loop;
  std::shared_ptr<LostReceiverProbeTurns> turns = LostReceiverProbeTurns::create(2, kTurn);
  std::vector<int> begun;
  std::map<int, LostReceiverProbeTurns::Turn> held;
  size_t mostAtOnce = 0;
};

TEST_F(LostReceiverProbeTurnsTest, NoMoreThanTheBoundAreUnderWayAndTheOthersFollowInTheOrderAsked) {
  for (int asker = 1; asker <= 5; ++asker) ask(asker);
  EXPECT_EQ(begun, (std::vector<int>{1, 2}));
  EXPECT_EQ(turns->waiting(), 3u);

  loop.advance(std::chrono::seconds(1));
  end(2);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 3}));
  end(1);
  end(3);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 3, 4}));
  loop.advance(kTurn);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(mostAtOnce, 2u);
}

// A probe that ends at once (its receiver refuses) holds its turn for the
// shortest time: not over at half of it, over at it, and once.
TEST_F(LostReceiverProbeTurnsTest, ATurnLastsAtLeastItsShortestTime) {
  ask(1);
  ask(2);
  ask(3);
  ask(4);
  end(1);
  loop.advance(kTurn / 2);
  EXPECT_EQ(begun, (std::vector<int>{1, 2}));
  loop.advance(kTurn / 2);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 3}));
  loop.advance(kTurn * 4);
  EXPECT_EQ(begun, (std::vector<int>{1, 2, 3})) << "a turn was ended twice";
  EXPECT_EQ(turns->underWay(), 2u);
}

// A thousand lost receivers whose probes end at once, each asking again a
// second after its probe: their probes begin no faster than the bound allows.
TEST_F(LostReceiverProbeTurnsTest, ProbesOfAThousandReceiversBeginAtABoundedPace) {
  for (int asker = 0; asker < 1000; ++asker) ask(asker);
  for (int tick = 0; tick < 40; ++tick) {  // ten seconds
    std::vector<int> ended;
    for (const auto& [asker, turn] : held) ended.push_back(asker);
    for (int asker : ended) {
      end(asker);
      ask(asker);
    }
    loop.advance(kTurn);
  }
  EXPECT_LE(begun.size(), 2u * 41);
  EXPECT_GE(begun.size(), 2u * 40);
  EXPECT_EQ(mostAtOnce, 2u);
  EXPECT_LE(turns->waiting(), 1000u);
}

TEST_F(LostReceiverProbeTurnsTest, AnAskerNoLongerWantedTakesNoTurn) {
  turns = LostReceiverProbeTurns::create(1, kTurn);
  ask(1);
  ask(2, false);
  ask(3);
  loop.advance(kTurn);
  end(1);
  EXPECT_EQ(begun, (std::vector<int>{1, 3}));
  EXPECT_EQ(turns->waiting(), 0u);
}

// A probe's answer comes on a worker thread, where its turn may go.
TEST_F(LostReceiverProbeTurnsTest, ATurnThatGoesOnAnotherThreadEnds) {
  turns = LostReceiverProbeTurns::create(1, kTurn);
  ask(1);
  ask(2);
  loop.advance(kTurn);
  std::thread worker([turn = std::move(held[1])]() mutable { turn.reset(); });
  held.erase(1);
  worker.join();
  EXPECT_EQ(begun, (std::vector<int>{1}));
  loop.runUntilIdle();
  EXPECT_EQ(begun, (std::vector<int>{1, 2}));
}

}  // namespace

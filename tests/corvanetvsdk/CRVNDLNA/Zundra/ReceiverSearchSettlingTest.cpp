// A search for receivers settles once the scanner has found all that was
// announced when it began and every description begun meanwhile has ended,
// or at the latest at its time-out; once a search, and never for a search
// that was stopped or replaced.
#include <gtest/gtest.h>

#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ReceiverSearchSettling.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {

class ReceiverSearchSettlingTest : public ::testing::Test {
 protected:
  test::FakeMainLoop loop;
  std::vector<bool> told;  // whether each settling was the time-out's
  std::shared_ptr<ReceiverSearchSettling> settling =
      ReceiverSearchSettling::create([this](bool timedOut) { told.push_back(timedOut); });
  const int den = 0;
  const int attic = 0;
};

TEST_F(ReceiverSearchSettlingTest, SettlesWhenAllIsFoundAndEveryDescriptionHasEnded) {
  struct Case {
    const char* what;
    std::vector<const char*> steps;  // "found", "+den", "-den", "+attic", "-attic"
    size_t stepsBeforeSettled;       // 0: not settled by the steps
  };
  const Case cases[] = {
      {"nothing announced", {"found"}, 1},
      {"one receiver described before all is found", {"+den", "-den", "found"}, 3},
      {"one receiver still being described", {"+den", "found", "-den"}, 3},
      {"two receivers, one described late", {"+den", "+attic", "found", "-den", "-attic"}, 5},
      {"a description without all found", {"+den", "-den"}, 0},
      {"all found, a description under way", {"+den", "+attic", "found", "-attic"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    settling->begin();
    size_t settledAt = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string step = c.steps[i];
      const void* receiver = step.find("den") != std::string::npos ? static_cast<const void*>(&den)
                                                                   : static_cast<const void*>(&attic);
      if (step == "found")
        settling->allFoundForNow();
      else if (step[0] == '+')
        settling->describing(receiver);
      else
        settling->described(receiver);
      if (!told.empty() && settledAt == 0) settledAt = i + 1;
    }
    EXPECT_EQ(settledAt, c.stepsBeforeSettled);
    // Once settled, later events and the time-out tell nothing more; else
    // the time-out tells.
    if (settledAt) {
      settling->allFoundForNow();
      settling->describing(&den);
      settling->described(&den);
    }
    loop.advance(ReceiverSearchSettling::kTimeout);
    loop.runUntilIdle();
    EXPECT_EQ(told, std::vector<bool>{settledAt == 0});
  }
}

// No daemon answers, or a receiver never does: the search is taken as
// settled at its time-out, not before.
TEST_F(ReceiverSearchSettlingTest, ASearchThatNeverEndsSettlesAtItsTimeOut) {
  settling->begin();
  settling->describing(&den);
  loop.advance(ReceiverSearchSettling::kTimeout - std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_TRUE(told.empty());
  loop.advance(std::chrono::milliseconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(told, std::vector<bool>{true});
}

// A search that was stopped, or replaced by a new one, tells nothing: the
// new one settles on its own events and time-out.
TEST_F(ReceiverSearchSettlingTest, AStoppedOrReplacedSearchTellsNothing) {
  settling->allFoundForNow();  // no search runs
  settling->begin();
  settling->end();
  settling->allFoundForNow();
  loop.advance(ReceiverSearchSettling::kTimeout);
  loop.runUntilIdle();
  EXPECT_TRUE(told.empty());

  settling->begin();
  settling->describing(&den);
  loop.advance(ReceiverSearchSettling::kTimeout / 2);
  settling->begin();  // a reload: the description under way no longer counts
  settling->allFoundForNow();
  EXPECT_EQ(told, std::vector<bool>{false});
  loop.advance(ReceiverSearchSettling::kTimeout);
  loop.runUntilIdle();
  EXPECT_EQ(told, std::vector<bool>{false});
}

}  // namespace

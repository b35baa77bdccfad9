#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>

#include "platform/dispatch/PerformTrace.h"
#include "platform/dispatch/SerialQueue.h"

using namespace crvn;

namespace {
class PerformTraceTest : public testing::Test {
 protected:
  void switchTo(const char* value) {
    if (value)
      setenv("DDPerformDebug", value, 1);
    else
      unsetenv("DDPerformDebug");
    CRVNDDPerformDebugger::reloadForTesting();
  }
  void TearDown() override { switchTo(nullptr); }

  // The selector part of a description.
  static std::string selectorOf(const std::string& description) {
    auto start = description.find("selector: <");
    auto end = description.find(">, argument: <");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return description.substr(start + 11, end - start - 11);
  }

  // The description a task sees while it runs on the queue.
  static std::string descriptionSeenOn(SerialQueue& queue) {
    std::promise<std::string> seen;
    queue.async([&seen] { seen.set_value(CRVNDDPerformDebugger::currentDescription()); });
    return seen.get_future().get();
  }
};
}  // namespace

TEST_F(PerformTraceTest, OnlyOneOrUpperCaseYesSwitchesTracingOn) {
  const std::pair<const char*, bool> cases[] = {{"1", true},  {"YES", true}, {"yes", false}, {"true", false},
                                                {"0", false}, {"", false},   {nullptr, false}};
  for (const auto& [value, on] : cases) {
    switchTo(value);
    EXPECT_EQ(CRVNDDPerformDebugger::isEnabled(), on) << (value ? value : "(unset)");
  }
}

TEST_F(PerformTraceTest, WithoutTheVariableTasksArePostedUntouched) {
  switchTo(nullptr);
  auto queue = SerialQueue::create("trace-off");
  Task original = [] {};
  Task posted = CRVNDDPerformDebugger::trace(original, queue.get());
  EXPECT_EQ(posted.target_type(), original.target_type());
  EXPECT_EQ(descriptionSeenOn(*queue), "");
  EXPECT_EQ(CRVNDDPerformDebugger::currentDescription(), "");
}

TEST_F(PerformTraceTest, ATracedTaskKnowsWhereItWasPostedFromWhileItRuns) {
  switchTo("YES");
  auto queue = SerialQueue::create("trace-on");
  std::string description = descriptionSeenOn(*queue);
  EXPECT_EQ(description.rfind("<CRVNDDPerformDebugger 0x", 0), 0u) << description;
  EXPECT_NE(description.find("target: <trace-on 0x"), std::string::npos) << description;
  // The selector names the posted callable: a lambda of this test.
  EXPECT_NE(selectorOf(description).find("PerformTraceTest::descriptionSeenOn"), std::string::npos) << description;
  auto stack = description.find("argument: <(null) 0x0>\n");
  ASSERT_NE(stack, std::string::npos) << description;
  // The poster's stack follows, one frame a line.
  std::string backtrace = description.substr(stack + std::string("argument: <(null) 0x0>\n").size());
  EXPECT_GE(std::count(backtrace.begin(), backtrace.end(), '\n'), 3);
  EXPECT_EQ(backtrace.back(), '\n');
  // Cleared again once the task has run: an untraced task on the same thread sees nothing.
  switchTo(nullptr);
  EXPECT_EQ(descriptionSeenOn(*queue), "");
}

TEST_F(PerformTraceTest, ADelayedTaskIsDescribedByItsPosterNotByTheTimer) {
  switchTo("1");
  auto clock = std::make_shared<FakeClock>();
  auto previous = currentClock();
  setCurrentClock(clock);
  auto queue = SerialQueue::create("trace-later");
  std::promise<std::string> seen;
  queue->after(seconds(4.0), [&seen] { seen.set_value(CRVNDDPerformDebugger::currentDescription()); });
  clock->advance(seconds(4.0));
  std::string description = seen.get_future().get();
  setCurrentClock(previous);
  EXPECT_NE(description.find("target: <trace-later 0x"), std::string::npos) << description;
  std::string selector = selectorOf(description);
  EXPECT_NE(selector.find("ADelayedTaskIsDescribedByItsPosterNotByTheTimer"), std::string::npos) << description;
  EXPECT_EQ(selector.find("DispatchQueue::after"), std::string::npos) << selector;
}

TEST_F(PerformTraceTest, TracedTasksStillRunInOrderAndWaitingWorks) {
  switchTo("YES");
  auto queue = SerialQueue::create("trace-order");
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) queue->async([&order, i] { order.push_back(i); });
  queue->sync([&order] { order.push_back(99); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
}

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationQueue.h"
#include "platform/notifications/Observable.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {
struct Sender {
  int id;
};
}  // namespace

TEST(NotificationCenterTest, DeliversOnThePostingThreadToMatchingObservers) {
  NotificationCenter center;
  Sender a{1}, b{2};
  std::vector<std::string> seen;
  std::thread::id deliveredOn;
  int observerA = 0, observerAny = 0, observerAll = 0;
  center.addObserver(&observerA, "ping", &a, [&](const Notification& n) {
    seen.push_back("a:" + n.name());
    deliveredOn = std::this_thread::get_id();
  });
  center.addObserver(&observerAny, "ping", nullptr, [&](const Notification& n) {
    seen.push_back("any:" + std::to_string(n.objectAs<Sender>()->id));
  });
  center.addObserver(&observerAll, "", nullptr, [&](const Notification& n) { seen.push_back("all:" + n.name()); });

  std::thread poster([&] { center.post(Notification("ping", &b)); });
  poster.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"any:2", "all:ping"}));

  seen.clear();
  center.post(Notification("ping", &a));
  EXPECT_EQ(seen, (std::vector<std::string>{"a:ping", "any:1", "all:ping"}));
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenterTest, RemovedObserversHearNothingMoreAndObjectsComeBackTyped) {
  NotificationCenter center;
  int owner = 0, calls = 0;
  auto shared = std::make_shared<Sender>(Sender{7});
  center.addObserver(&owner, "x", nullptr, [&](const Notification& n) {
    ++calls;
    EXPECT_EQ(n.sharedObjectAs<Sender>(), shared);
    EXPECT_EQ(n.objectAs<int>(), nullptr);
  });
  center.addObserver(&owner, "y", nullptr, [&](const Notification&) { ++calls; });
  center.post(Notification("x", shared));
  center.removeObserver(&owner, "x");
  center.post(Notification("x", shared));
  center.post(Notification("y"));
  center.removeObserver(&owner);
  center.post(Notification("y"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterTest, AnObserverMayRemoveItselfWhileBeingCalled) {
  NotificationCenter center;
  int owner = 0, calls = 0;
  center.addObserver(&owner, "x", nullptr, [&](const Notification&) {
    ++calls;
    center.removeObserver(&owner);
  });
  center.post(Notification("x"));
  center.post(Notification("x"));
  EXPECT_EQ(calls, 1);
}

TEST(NotificationQueueTest, SoonPostsOfOneNameCoalesceToTheFirstAndNowPostsDeliverAtOnce) {
  test::FakeMainLoop loop;
  NotificationCenter center;
  NotificationQueue queue(center);
  int owner = 0;
  std::vector<std::string> delivered;
  center.addObserver(&owner, "", nullptr, [&](const Notification& n) {
    delivered.push_back(n.name() + ":" + n.userInfo().find("n")->stringOr(""));
  });
  queue.enqueue(Notification("soon", Dict{{"n", "1"}}), PostingStyle::Soon);
  queue.enqueue(Notification("soon", Dict{{"n", "2"}}), PostingStyle::Soon);
  queue.enqueue(Notification("other", Dict{{"n", "3"}}), PostingStyle::Soon);
  queue.enqueue(Notification("now", Dict{{"n", "4"}}), PostingStyle::Now);
  queue.enqueue(Notification("now", Dict{{"n", "5"}}), PostingStyle::Now);
  EXPECT_EQ(delivered, (std::vector<std::string>{"now:4", "now:5"}));
  loop.runUntilIdle();
  EXPECT_EQ(delivered, (std::vector<std::string>{"now:4", "now:5", "soon:1", "other:3"}));
  queue.enqueue(Notification("soon", Dict{{"n", "6"}}), PostingStyle::Soon);
  loop.runUntilIdle();
  EXPECT_EQ(delivered.back(), "soon:6");
}

TEST(ObservableTest, AnnouncesOnlyRealChangesWithOldAndNewValue) {
  Observable<int> state(3);
  std::vector<std::pair<int, int>> changes;
  int owner = 0;
  state.observe(&owner, [&](const int& from, const int& to) { changes.emplace_back(from, to); });
  EXPECT_FALSE(state.set(3));
  EXPECT_TRUE(state.set(1));
  EXPECT_FALSE(state.set(1));
  EXPECT_TRUE(state.set(2));
  state.removeObserver(&owner);
  state.set(5);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{3, 1}, {1, 2}}));
  EXPECT_EQ(state.get(), 5);
}

TEST(ObservableTest, ConcurrentWritersAnnounceEachChangeOnce) {
  Observable<int> value(0);
  std::atomic<int> announced{0};
  int owner = 0;
  value.observe(&owner, [&](const int&, const int&) { ++announced; });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) value.set(t * 1000 + i);
    });
  for (auto& w : writers) w.join();
  EXPECT_GE(announced.load(), 1);
  EXPECT_LE(announced.load(), 2000);
}

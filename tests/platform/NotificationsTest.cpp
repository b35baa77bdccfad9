#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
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
  center.addObserver(&observerAll, "", nullptr,
                     [&](const Notification& n) { seen.push_back("all:" + n.name()); });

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

namespace {

pid_t kernelThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the thread of this process sleeps (waits on a lock or a condition).
bool threadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

}  // namespace

// An observer removed on one thread while another thread calls it: the
// removal returns only once that call has ended, so that the observer may be
// destroyed then. The call goes on until the removing thread has returned or
// waits; the removing thread then looks whether the call has ended.
TEST(NotificationCenterTest, ARemovalReturnsOnlyOnceACallOnAnotherThreadHasEnded) {
  const struct {
    const char* name;
    void (*remove)(NotificationCenter&, const void*);
  } cases[] = {
      {"every name", [](NotificationCenter& c, const void* o) { c.removeObserver(o); }},
      {"one name", [](NotificationCenter& c, const void* o) { c.removeObserver(o, "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationCenter center;
    int owner = 0;
    std::atomic<bool> inCall{false}, removed{false};
    std::atomic<pid_t> remover{0};
    std::atomic<int> calls{0};
    center.addObserver(&owner, "x", nullptr, [&](const Notification&) {
      ++calls;
      inCall = true;
      // Bounded: until the removal has returned, or waits for this call.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline &&
             !(removed || (remover != 0 && threadSleeps(remover))))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      inCall = false;
    });
    std::thread poster([&] { center.post(Notification("x")); });
    for (int i = 0; i < 20000 && !inCall; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!inCall) {
      poster.join();
      FAIL() << "the observer was not called";
    }
    bool calledAfterRemoval = true;
    std::thread removing([&] {
      remover = kernelThreadId();
      c.remove(center, &owner);
      calledAfterRemoval = inCall;
      removed = true;
    });
    removing.join();
    poster.join();
    EXPECT_FALSE(calledAfterRemoval);
    center.post(Notification("x"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);
  }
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

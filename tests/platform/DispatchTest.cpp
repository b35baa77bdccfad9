#include <gtest/gtest.h>

#include <openssl/err.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;
using namespace std::chrono_literals;

TEST(FakeClockTest, AdvanceRunsDueMainQueueWorkInDeadlineOrder) {
  test::FakeMainLoop loop;
  std::vector<std::string> ran;
  auto main = mainQueuePtr();
  main->after(30s, [&] { ran.push_back("30s"); });
  main->after(10s, [&] { ran.push_back("10s"); });
  main->after(31s, [&] { ran.push_back("31s"); });
  main->after(10s, [&] { ran.push_back("10s-second"); });
  loop.advance(30s);
  EXPECT_EQ(ran, (std::vector<std::string>{"10s", "10s-second", "30s"}));
  loop.advance(1s);
  EXPECT_EQ(ran.back(), "31s");
}

TEST(FakeClockTest, NowIsTheDeadlineWhileDueWorkRuns) {
  test::FakeMainLoop loop;
  const auto start = loop.clock().now();
  TimePoint seen{};
  mainQueue().after(5s, [&] { seen = currentClock()->now(); });
  loop.advance(60s);
  EXPECT_EQ(seen - start, 5s);
  EXPECT_EQ(loop.clock().now() - start, 60s);
}

// Work due at a time read before the clock moved runs at that time, not a
// delay later than the move.
TEST(FakeClockTest, WorkAtATimeReadEarlierRunsAtThatTime) {
  test::FakeMainLoop loop;
  const auto read = loop.clock().now();
  loop.advance(3s);
  TimePoint seen{};
  mainQueue().at(read + 5s, [&] { seen = currentClock()->now(); });
  loop.advance(1s);
  EXPECT_EQ(seen, TimePoint{});
  loop.advance(1s);
  EXPECT_EQ(seen - read, 5s);
}

TEST(FakeClockTest, WorkScheduledByDueWorkRunsWhenItFallsDueInTheSameAdvance) {
  test::FakeMainLoop loop;
  int fired = 0;
  std::function<void()> rearm = [&] {
    ++fired;
    mainQueue().after(1s, rearm);
  };
  mainQueue().after(1s, rearm);
  loop.advance(30s);
  EXPECT_EQ(fired, 30);
}

TEST(FakeClockTest, CancelledWorkNeverRuns) {
  test::FakeMainLoop loop;
  bool ran = false;
  auto handle = mainQueue().after(2s, [&] { ran = true; });
  handle.cancel();
  loop.advance(10s);
  EXPECT_FALSE(ran);
}

TEST(FakeClockTest, CancelledWorkLeavesTheScheduleAtOnce) {
  test::FakeMainLoop loop;
  auto kept = mainQueue().after(60s, [] {});
  for (int i = 0; i < 1000; ++i) mainQueue().after(1s, [] {}).cancel();
  EXPECT_EQ(loop.clock().pendingCount(), 1u);
  kept.cancel();
  kept.cancel();
  EXPECT_EQ(loop.clock().pendingCount(), 0u);
}

TEST(FakeClockTest, CancellingReleasesWhatTheWorkHolds) {
  test::FakeMainLoop loop;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  auto handle = mainQueue().after(3600s, [held] {});
  held.reset();
  EXPECT_FALSE(watch.expired());
  handle.cancel();
  EXPECT_TRUE(watch.expired());
}

TEST(HostClockTest, CancelledWorkLeavesTheSchedule) {
  auto clock = std::make_shared<HostClock>();
  auto previous = currentClock();
  setCurrentClock(clock);
  auto queue = SerialQueue::create("host-cancel");
  for (int i = 0; i < 100; ++i) queue->after(3600s, [] {}).cancel();
  auto kept = queue->after(3600s, [] {});
  EXPECT_EQ(clock->pendingCount(), 1u);
  kept.cancel();
  EXPECT_EQ(clock->pendingCount(), 0u);
  setCurrentClock(previous);
}

// The clock's thread sleeps until its first deadline: a new first one (on
// an empty schedule, or before the others) still fires in its time.
TEST(HostClockTest, ANewFirstDeadlineFiresInItsTime) {
  std::mutex mutex;
  std::condition_variable fired;
  std::vector<int> order;
  HostClock clock;
  auto note = [&](int which) {
    return [&, which] {
      std::lock_guard lock(mutex);
      order.push_back(which);
      fired.notify_all();
    };
  };
  auto firedCount = [&](size_t count) {
    std::unique_lock lock(mutex);
    return fired.wait_for(lock, 30s, [&] { return order.size() >= count; });
  };
  // Once the first has fired, the clock's thread sleeps on an empty schedule.
  clock.scheduleAt(clock.now(), note(0));
  ASSERT_TRUE(firedCount(1));
  clock.scheduleAt(clock.now() + 3600s, note(3));
  clock.scheduleAt(clock.now() + 10ms, note(1));
  clock.scheduleAt(clock.now() + 20ms, note(2));
  EXPECT_TRUE(firedCount(3));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A fired call is released outside the clock's lock: what it holds may take
// work off the same clock as it goes (the last owner of an object that
// cancels its timer when it ends, held by a task whose queue is gone), and
// the clock goes on firing.
TEST(HostClockTest, WhatAFiredCallHoldsMayUnscheduleAsItGoes) {
  struct UnschedulesWhenReleased {
    HostClock* clock;
    TimePoint deadline;
    uint64_t entry;
    ~UnschedulesWhenReleased() { clock->unschedule(deadline, entry); }
  };
  std::mutex mutex;
  std::condition_variable fired;
  bool later = false;
  auto clock = std::make_unique<HostClock>();
  const TimePoint far = clock->now() + 3600s;
  auto holder = std::make_shared<UnschedulesWhenReleased>(
      UnschedulesWhenReleased{clock.get(), far, clock->scheduleAt(far, [] {})});
  // The call is the holder's only owner.
  clock->scheduleAt(clock->now(), [held = std::move(holder)] {});
  clock->scheduleAt(clock->now() + 10ms, [&] {
    std::lock_guard lock(mutex);
    later = true;
    fired.notify_all();
  });
  std::unique_lock lock(mutex);
  const bool firedLater = fired.wait_for(lock, 30s, [&] { return later; });
  lock.unlock();
  EXPECT_TRUE(firedLater);
  if (!firedLater) {
    (void)clock.release();  // its thread is stuck: it could not be joined
    return;
  }
  EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(RepeatingTimerTest, StoppingTakesTheNextTickOffTheSchedule) {
  test::FakeMainLoop loop;
  RepeatingTimer timer;
  timer.start(mainQueuePtr(), 1s, [] {});
  loop.advance(2500ms);
  EXPECT_EQ(loop.clock().pendingCount(), 1u);
  timer.stop();
  EXPECT_EQ(loop.clock().pendingCount(), 0u);
}

TEST(RepeatingTimerTest, TicksOncePerIntervalWithoutDriftAndStops) {
  test::FakeMainLoop loop;
  RepeatingTimer timer;
  std::vector<TimePoint> ticks;
  const auto start = loop.clock().now();
  timer.start(mainQueuePtr(), 1s, [&] { ticks.push_back(currentClock()->now() - start); });
  loop.advance(3500ms);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[2], 3s);
  timer.stop();
  loop.advance(10s);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST(ManualQueueTest, PostsFromTheMainThreadRunOnlyWhenDrained) {
  test::FakeMainLoop loop;
  bool ran = false;
  mainQueue().async([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(loop.runUntilIdle(), 1u);
  EXPECT_TRUE(ran);
}

// A main queue replaced while it still holds a task drops it; what the task
// lets go of may post to the main queue (a probe handing back its turn), and
// that goes to the new one.
TEST(MainQueueTest, WhatTheTasksOfAReplacedMainQueuePostAsTheyGoReachTheNewOne) {
  struct PostsWhenReleased {
    ~PostsWhenReleased() { mainQueue().async([] {}); }
  };
  const auto previous = mainQueuePtr();
  auto replaced = ManualQueue::create();
  setMainQueue(replaced);
  replaced->async([posts = std::make_shared<PostsWhenReleased>()] {});
  replaced.reset();
  const auto next = ManualQueue::create();
  setMainQueue(next);
  EXPECT_EQ(next->pendingCount(), 1u);
  setMainQueue(previous);
}

TEST(SerialQueueTest, RunsTasksInOrderOnItsOwnThread) {
  auto queue = SerialQueue::create("CorvaneTVLoggerSerialQueue");
  std::vector<int> order;
  for (int i = 0; i < 100; ++i) queue->async([&order, i] { order.push_back(i); });
  bool onQueue = false;
  queue->sync([&] { onQueue = queue->isCurrent(); });
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(queue->isCurrent());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

// A task posted by one of the queue's own tasks runs before one that another
// thread posts after it, as it was posted first.
TEST(SerialQueueTest, TasksRunInTheOrderTheyWerePostedFromAnyThread) {
  auto queue = SerialQueue::create("order");
  std::vector<std::string> order;  // touched only on the queue
  std::promise<void> postedFromOutside;
  std::promise<void> ownPosted;
  queue->async([&] {
    queue->async([&] { order.push_back("posted by the queue's task"); });
    ownPosted.set_value();
    // The task ends only after the other thread has posted.
    postedFromOutside.get_future().wait();
  });
  ownPosted.get_future().wait();
  queue->async([&] { order.push_back("posted by another thread after it"); });
  postedFromOutside.set_value();
  queue->sync([] {});
  EXPECT_EQ(order, (std::vector<std::string>{"posted by the queue's task", "posted by another thread after it"}));
}

TEST(SerialQueueTest, SyncFromTheQueueItselfRunsInline) {
  auto queue = SerialQueue::create("inline");
  int depth = 0;
  queue->sync([&] { queue->sync([&] { depth = 2; }); });
  EXPECT_EQ(depth, 2);
}

TEST(SerialQueueTest, DelayedWorkOnTheHostClockArrives) {
  auto queue = SerialQueue::create("delayed");
  std::atomic<bool> ran{false};
  queue->after(20ms, [&] { ran = true; });
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ran);
}

TEST(SerialQueueTest, ConcurrentPostersAllRun) {
  auto queue = SerialQueue::create("posters");
  int count = 0;  // touched only on the queue
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) queue->async([&] { ++count; });
    });
  for (auto& p : posters) p.join();
  queue->sync([] {});
  EXPECT_EQ(count, 8000);
}

namespace {
// The kernel id of the calling thread, and whether that thread still exists.
pid_t threadIdOfCaller() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
bool threadExists(pid_t tid) {
  return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0;
}
}  // namespace

TEST(SerialQueueTest, AQueueShutDownThenReleasedFreesEverything) {
  auto queue = SerialQueue::create("released");
  pid_t worker = 0;
  queue->sync([&] { worker = threadIdOfCaller(); });
  queue->shutdown();
  // Bounded wait for the worker thread's real end.
  for (int i = 0; i < 2000 && threadExists(worker); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(threadExists(worker));
  // A post after the stop that holds the queue itself, as a connection's
  // deferred work does, and something to watch.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::weak_ptr<SerialQueue> watchQueue = queue;
  queue->async([queue, held] {});
  held.reset();
  queue.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(watchQueue.expired());
}

// Under LeakSanitizer a leak fails the exit code: OpenSSL's state of a queue's
// thread (made by every TLS handshake) must be freed when a queue kept until
// exit ends its thread.
TEST(SerialQueueTest, AQueueKeptUntilExitThatUsedOpenSSLLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static const auto queue = SerialQueue::create("kept");
        queue->sync([] { ERR_clear_error(); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A queue released by an exit step that runs after every other one (it was
// registered before the first queue started OpenSSL), as a queue held by a
// static made early is: its thread used OpenSSL and ends that late.
TEST(SerialQueueTest, AQueueReleasedAtTheVeryEndOfTheExitLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::shared_ptr<SerialQueue> late;
        std::atexit([] { late.reset(); });
        late = SerialQueue::create("late");
        late->sync([] { ERR_clear_error(); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A queue whose last reference goes with one of its own tasks, the rest of
// that task still running when the process exits. The process's last exit
// step waits for that worker to be gone, so that a worker still running past
// OpenSSL's exit-time cleanup would leave its TLS state to LeakSanitizer.
std::atomic<pid_t> selfReleasedWorker{0};

[[noreturn]] void exitWhileAQueueReleasedByItsOwnTaskWindsDown() {
  std::atexit([] {
    for (int i = 0; i < 2000 && threadExists(selfReleasedWorker); ++i) std::this_thread::sleep_for(1ms);
  });
  std::promise<void> mainLetGo, queueLetGo;
  auto queue = SerialQueue::create("self-released");
  queue->async([queue, mainReleased = mainLetGo.get_future().share(), &queueLetGo]() mutable {
    selfReleasedWorker = threadIdOfCaller();
    ERR_clear_error();
    mainReleased.wait();
    queue.reset();  // the last reference: the worker detaches itself
    queueLetGo.set_value();
    std::this_thread::sleep_for(100ms);
  });
  queue.reset();
  mainLetGo.set_value();
  queueLetGo.get_future().wait();
  std::exit(0);
}

TEST(SerialQueueTest, AQueueReleasedByItsOwnTaskEndsItsThreadBeforeTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWhileAQueueReleasedByItsOwnTaskWindsDown(), ::testing::ExitedWithCode(0), "");
}

TEST(SerialQueueTest, ShutdownRunsWhatWasPostedBefore) {
  auto queue = SerialQueue::create("drained");
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) queue->async([&] { ++ran; });
  queue->shutdown();
  queue.reset();  // joins the worker
  EXPECT_EQ(ran.load(), 10);
}

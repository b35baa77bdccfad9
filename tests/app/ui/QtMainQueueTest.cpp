#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/ui/QtMainQueue.h"
#include "platform/dispatch/Clock.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/Xvfb.h"

using namespace crvn;

namespace {

// Posts to its queue as it is let go of.
struct PostsWhenReleased {
  DispatchQueue& queue;
  ~PostsWhenReleased() { queue.async([] {}); }
};

// Destroys an application that still holds a task whose release posts.
void quitWithATaskThatPostsAsItIsDropped() {
  int argc = 1;
  char name[] = "corvanetv";
  char* argv[] = {name, nullptr};
  auto* application = new QCoreApplication(argc, argv);
  const auto queue = QtMainQueue::create();
  queue->async([posts = std::make_shared<PostsWhenReleased>(PostsWhenReleased{*queue})] {});
  delete application;
  _exit(0);
}

struct Record {
  int index;
  bool isCurrent;
  bool onGuiThread;
};

class QtMainQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::guiApplication();
    ASSERT_TRUE(test::testDisplay().running()) << test::testDisplay().error();
    queue = QtMainQueue::create();
  }
  std::shared_ptr<QtMainQueue> queue;
  std::mutex mutex;
  std::vector<Record> records;

  Task recorder(int index) {
    return [this, index] {
      std::lock_guard lock(mutex);
      records.push_back({index, queue->isCurrent(), QThread::currentThread() == QApplication::instance()->thread()});
    };
  }
  size_t recordCount() {
    std::lock_guard lock(mutex);
    return records.size();
  }
};

}  // namespace

TEST_F(QtMainQueueTest, PostedTasksRunInOrderOnTheGuiThread) {
  EXPECT_TRUE(queue->isCurrent());
  constexpr int kPerSource = 200;
  // From the GUI thread itself: nothing runs before the event loop does.
  for (int i = 0; i < kPerSource; ++i) queue->async(recorder(i));
  EXPECT_EQ(recordCount(), 0u);
  // From another thread, after those.
  std::atomic<bool> otherIsCurrent{true};
  std::thread other([&] {
    otherIsCurrent = queue->isCurrent();
    for (int i = kPerSource; i < 2 * kPerSource; ++i) queue->async(recorder(i));
  });
  other.join();
  EXPECT_FALSE(otherIsCurrent.load());

  ASSERT_TRUE(test::processEventsUntil([&] { return recordCount() == 2 * kPerSource; }));
  for (int i = 0; i < 2 * kPerSource; ++i) {
    EXPECT_EQ(records[i].index, i);
    EXPECT_TRUE(records[i].isCurrent);
    EXPECT_TRUE(records[i].onGuiThread);
  }
}

TEST_F(QtMainQueueTest, SyncFromAnotherThreadWaitsForTheGuiThread) {
  std::atomic<bool> ranOnGui{false};
  std::atomic<bool> returned{false};
  std::thread other([&] {
    queue->sync([&] { ranOnGui = queue->isCurrent(); });
    returned = true;
  });
  ASSERT_TRUE(test::processEventsUntil([&] { return returned.load(); }));
  other.join();
  EXPECT_TRUE(ranOnGui.load());
  // On the GUI thread itself, sync runs inline.
  bool inline_ = false;
  queue->sync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);
}

TEST_F(QtMainQueueTest, DelayedWorkFollowsTheClock) {
  auto previous = currentClock();
  auto clock = std::make_shared<FakeClock>();
  setCurrentClock(clock);
  queue->after(seconds(5), recorder(1));
  auto cancelled = queue->after(seconds(5), recorder(2));
  cancelled.cancel();
  QApplication::processEvents();
  clock->advance(seconds(4.9));
  QApplication::processEvents();
  EXPECT_EQ(recordCount(), 0u);
  clock->advance(seconds(0.1));
  ASSERT_TRUE(test::processEventsUntil([&] { return recordCount() == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(recordCount(), 1u);
  EXPECT_EQ(records[0].index, 1);
  EXPECT_TRUE(records[0].isCurrent);
  setCurrentClock(previous);
}

TEST_F(QtMainQueueTest, TasksOfAQueueThatIsGoneDoNotRun) {
  queue->async(recorder(1));
  queue.reset();
  QApplication::processEvents();
  QApplication::sendPostedEvents();
  EXPECT_EQ(recordCount(), 0u);
}

// Where the event loop can no longer run (the X server went away), the queue's
// tasks still run on the GUI thread, those another thread posts in answer
// too, while nothing else of the event loop does.
TEST_F(QtMainQueueTest, TasksRunWithoutTheEventLoopUntilDone) {
  std::atomic<bool> firstRan{false};
  queue->async([&] {
    recorder(1)();
    firstRan = true;
  });
  QObject other;
  bool otherRan = false;
  QMetaObject::invokeMethod(&other, [&] { otherRan = true; }, Qt::QueuedConnection);
  std::thread answer([&] {
    while (!firstRan) std::this_thread::yield();
    queue->async(recorder(2));
  });
  EXPECT_TRUE(queue->runTasksUntil([&] { return recordCount() == 2; }, std::chrono::seconds(30)));
  answer.join();
  ASSERT_EQ(recordCount(), 2u);
  EXPECT_EQ(records[0].index, 1);
  EXPECT_EQ(records[1].index, 2);
  EXPECT_TRUE(records[1].onGuiThread);
  EXPECT_FALSE(otherRan);
  // Never done: it gives up at the limit.
  EXPECT_FALSE(queue->runTasksUntil([] { return false; }, std::chrono::milliseconds(0)));
  QApplication::processEvents();
  EXPECT_TRUE(otherRan);
}

// Quitting with a task still queued whose release posts another (a lost TV's
// probe handing back its turn) ends; it hung the program at its exit.
TEST(QtMainQueueQuitTest, AQueuedTaskThatPostsAsTheQuittingApplicationDropsItLetsItEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quitWithATaskThatPostsAsItIsDropped(), ::testing::ExitedWithCode(0), "");
}

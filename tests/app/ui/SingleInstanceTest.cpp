#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <future>
#include <thread>

#include "app/ui/SingleInstance.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

// A later launch, from a thread of its own while this one runs the programs'
// loop; its answer.
bool launchWhileRunning(const QString& path) {
  auto launch = std::async(std::launch::async, [path] { return SingleInstance::handOverToRunningInstance(path); });
  EXPECT_TRUE(test::processEventsUntil(
      [&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return launch.get();
}

}  // namespace

TEST(SingleInstanceTest, ALaterLaunchReachesTheRunningOne) {
  test::guiApplication();
  test::TempDir folder;
  const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));

  int reopened = 0;
  {
    SingleInstance running;
    ASSERT_TRUE(running.listen([&] { ++reopened; }, path));
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(reopened, 2);
  }
  // With the program gone its socket file no longer answers; a new one takes it over.
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));
  SingleInstance next;
  EXPECT_TRUE(next.listen([] {}, path));
}

// A launch while the program quits (its signal taken on a thread of its own,
// before its loop has closed the socket) starts a program of its own, whose
// socket the end of the quitting one leaves in place; also while the quitting
// program's GUI thread is busy and takes no event.
TEST(SingleInstanceTest, ALaunchWhileTheProgramQuitsRunsOnItsOwn) {
  test::guiApplication();
  for (const bool guiThreadBusy : {false, true}) {
    SCOPED_TRACE(guiThreadBusy ? "GUI thread busy" : "GUI thread free");
    test::TempDir folder;
    const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
    int reopened = 0;
    SingleInstance quitting;
    ASSERT_TRUE(quitting.listen([&] { ++reopened; }, path));
    std::thread([&quitting] { quitting.refuseHandOvers(); }).join();
    if (guiThreadBusy) {
      auto launch =
          std::async(std::launch::async, [path] { return SingleInstance::handOverToRunningInstance(path); });
      ASSERT_EQ(launch.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      EXPECT_FALSE(launch.get());
    } else {
      EXPECT_FALSE(launchWhileRunning(path));
    }
    EXPECT_EQ(reopened, 0);

    int nextReopened = 0;
    SingleInstance next;
    ASSERT_TRUE(next.listen([&] { ++nextReopened; }, path));
    quitting.close();
    EXPECT_TRUE(launchWhileRunning(path));
    EXPECT_EQ(nextReopened, 1);
    EXPECT_EQ(reopened, 0);
  }
}

// The quit as the program runs it: the signal's refusal, the GUI thread's
// close, a later launch that listens then, and the last close at the end of
// the program: the later program's socket, which the file system may give
// the number of the quitting one's (gone by then), stays.
TEST(SingleInstanceTest, TheQuittingProgramsLastCloseLeavesALaterProgramsSocket) {
  test::guiApplication();
  test::TempDir folder;
  const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
  SingleInstance quitting;
  ASSERT_TRUE(quitting.listen([] {}, path));
  std::thread([&quitting] { quitting.refuseHandOvers(); }).join();
  quitting.close();
  int nextReopened = 0;
  SingleInstance next;
  ASSERT_TRUE(next.listen([&] { ++nextReopened; }, path));
  quitting.close();
  EXPECT_TRUE(launchWhileRunning(path)) << "the quitting program removed the later one's socket";
  EXPECT_EQ(nextReopened, 1);
}

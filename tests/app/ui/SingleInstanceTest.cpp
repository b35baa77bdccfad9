#include <gtest/gtest.h>

#include <QApplication>

#include "app/ui/SingleInstance.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/TempHome.h"

using namespace crvn;

TEST(SingleInstanceTest, ALaterLaunchReachesTheRunningOne) {
  test::guiApplication();
  test::TempDir folder;
  const QString path = QString::fromStdString((folder.path() / "instance.socket").string());
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));

  int reopened = 0;
  {
    SingleInstance running;
    ASSERT_TRUE(running.listen([&] { ++reopened; }, path));
    EXPECT_TRUE(SingleInstance::handOverToRunningInstance(path));
    ASSERT_TRUE(test::processEventsUntil([&] { return reopened == 1; }));
    EXPECT_TRUE(SingleInstance::handOverToRunningInstance(path));
    ASSERT_TRUE(test::processEventsUntil([&] { return reopened == 2; }));
  }
  // With the program gone its socket file no longer answers; a new one takes it over.
  EXPECT_FALSE(SingleInstance::handOverToRunningInstance(path));
  SingleInstance next;
  EXPECT_TRUE(next.listen([] {}, path));
}

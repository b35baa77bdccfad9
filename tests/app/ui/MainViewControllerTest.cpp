#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "app/engine/MirroringEngineControl.h"
#include "tests/app/ui/WindowFakes.h"
#include "app/ui/LaunchWindow.h"
#include "app/ui/MainViewController.h"
#include "app/ui/MenubarIcon.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/StatusItem.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/Xvfb.h"

using namespace crvn;

namespace {

bool isExposed(QWidget& widget) { return widget.windowHandle() && widget.windowHandle()->isExposed(); }

// The window's title as the X server has it.
std::string xWindowTitles() {
  return test::commandOutput("xwininfo -display " + test::testDisplay().displayName() + " -root -tree");
}

class MainViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::guiApplication();
    ASSERT_TRUE(test::testDisplay().running()) << test::testDisplay().error();
  }
};

}  // namespace

TEST_F(MainViewControllerTest, WithoutASystemTrayThePopoverIsANormalWindow) {
  MainViewController controller(WindowServices{});
  StatusItem statusItem(controller);
  controller.setStatusItem(&statusItem);
  EXPECT_FALSE(StatusItem::isSystemTrayAvailable());
  EXPECT_FALSE(statusItem.isVisible());
  EXPECT_FALSE(controller.popover().isPopup());
  EXPECT_EQ(controller.popover().windowType(), Qt::Window);
  EXPECT_FALSE(controller.isPopoverShown());

  controller.toggleMainWindowPopover();
  EXPECT_TRUE(controller.isPopoverShown());
  ASSERT_TRUE(test::processEventsUntil([&] { return isExposed(controller.popover()); }));
  EXPECT_NE(xWindowTitles().find("\"CorvaneTV\""), std::string::npos);
  // Inside the screen, in its middle.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(controller.popover().frameGeometry()));

  // Closed, it stays in the task bar: the program's only window is never lost.
  controller.toggleMainWindowPopover();
  EXPECT_FALSE(controller.isPopoverShown());
  EXPECT_TRUE(controller.popover().isMinimized());
  EXPECT_TRUE(controller.popover().isVisible());
  controller.toggleMainWindowPopover();
  EXPECT_TRUE(controller.isPopoverShown());
  EXPECT_FALSE(controller.popover().isMinimized());
}

TEST_F(MainViewControllerTest, TheLaunchWindowOpensUnlessThePopoverIsShown) {
  MainViewController controller(WindowServices{});
  LaunchWindow& launch = controller.launchWindow();
  EXPECT_EQ(launch.windowTitle(), QStringLiteral("CorvaneTV"));
  EXPECT_TRUE(launch.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  controller.showLaunchWindow();
  EXPECT_TRUE(launch.isVisible());
  ASSERT_TRUE(test::processEventsUntil([&] { return isExposed(launch); }));

  // Showing the popover hides the launch window.
  controller.showPopover();
  EXPECT_FALSE(launch.isVisible());
  EXPECT_TRUE(controller.isPopoverShown());
  // With the popover shown, the launch window stays closed.
  controller.showLaunchWindow();
  EXPECT_FALSE(launch.isVisible());
  // A second showPopover changes nothing.
  controller.showPopover();
  EXPECT_TRUE(controller.isPopoverShown());
}

TEST_F(MainViewControllerTest, StopActivitiesHandsTheCompletionToABusyEngineOnly) {
  struct Case {
    const char* name;
    std::shared_ptr<test::FakeEngine> engine;
    bool completesAtOnce;
  };
  const Case cases[] = {
      {"no engine", nullptr, true},
      {"idle engine", std::make_shared<test::FakeEngine>(), true},
      {"mirroring engine", std::make_shared<test::FakeEngine>(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.engine && !c.completesAtOnce) c.engine->setState(MirroringEngineState::mirroring);
    MainViewController controller(WindowServices{c.engine, nullptr, nullptr});
    int completions = 0;
    controller.stopActivitiesWithCompletionBlock([&] { ++completions; });
    EXPECT_EQ(completions, c.completesAtOnce ? 1 : 0);
    if (!c.engine) continue;
    EXPECT_EQ(c.engine->stopCalls, c.completesAtOnce ? 0 : 1);
    if (c.engine->pendingStop) c.engine->finishStop();
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(MainViewControllerTest, ScreenshotShowsTheLaunchWindowAndThePopover) {
  MainViewController launchController(WindowServices{});
  MainViewController popoverController(WindowServices{});
  launchController.showLaunchWindow();
  popoverController.showPopover();
  popoverController.popover().move(100, 100);
  ASSERT_TRUE(test::processEventsUntil(
      [&] { return isExposed(launchController.launchWindow()) && isExposed(popoverController.popover()); }));
  // Let both paint.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();

  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  ASSERT_FALSE(screen.isNull());
  const QColor background(0x20, 0x40, 0x60);
  const QRect launch = launchController.launchWindow().geometry();
  const QRect popover = popoverController.popover().geometry();
  EXPECT_NE(screen.pixelColor(launch.center()), background);
  EXPECT_NE(screen.pixelColor(popover.center()), background);
  EXPECT_EQ(screen.pixelColor(5, screen.height() - 5), background);

  // For a person to look at: CRVN_UI_SCREENSHOT names the file to write (and
  // "<name>.icon.png" the status item's icon).
  if (const char* path = getenv("CRVN_UI_SCREENSHOT")) {
    MenubarIcon::icon().pixmap(64, 64).save(QString::fromUtf8(path) + ".icon.png");
    int status = -1;
    test::commandOutput("ffmpeg -nostdin -v error -y -f x11grab -i " + test::testDisplay().displayName() +
                            " -frames:v 1 '" + std::string(path) + "'",
                        &status);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(MainViewControllerTest, TheStatusItemIconIsDrawn) {
  const QImage icon = MenubarIcon::icon().pixmap(64, 64).toImage();
  ASSERT_EQ(icon.size(), QSize(64, 64));
  EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
  int opaque = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) opaque += icon.pixelColor(x, y).alpha() > 128 ? 1 : 0;
  }
  EXPECT_GT(opaque, 200);
}

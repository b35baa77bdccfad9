// The popover window's close button, as a window manager sends it: where the
// desktop has no tray, the program never runs on without its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "app/ui/MainViewController.h"
#include "app/ui/PopoverCloseGuard.h"
#include "app/ui/PopoverWindow.h"
#include "app/ui/QuestionBox.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/app/ui/QtMainQueueTest.h"
#include "tests/app/ui/WindowFakes.h"
#include "tests/support/WindowManagerClose.h"
#include "tests/support/Xvfb.h"

using namespace crvn;

namespace {

// Counts the close events a widget gets.
class CloseCounter final : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++count;
    return false;
  }
};

class PopoverCloseTest : public test::QtMainQueueTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::testDisplay().running()) << test::testDisplay().error();
    UserDefaults::standard().set(MainViewController::kLastUsedMainWindowTab, 0);
    controller = std::make_unique<MainViewController>(WindowServices{engine, devices, media});
    // As the application's quit: stop what runs, then end.
    controller->setQuitHandler([this] {
      ++quits;
      controller->stopActivitiesWithCompletionBlock(nullptr);
    });
    guard = std::make_unique<PopoverCloseGuard>(*controller, [this] { return trayIconShown; });
    controller->popover().installEventFilter(&closes);
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->isPopoverShown(); }));
  }
  void TearDown() override {
    QuestionBox::setNextAnswerForTesting(std::nullopt);
    guard.reset();
    controller.reset();
    QApplication::processEvents();
  }
  // The close button of a window manager; true once the program has handled it.
  bool closeAsWindowManagerDoes() {
    const int before = closes.count;
    if (!test::sendWindowManagerClose(static_cast<uint32_t>(controller->popover().winId()))) return false;
    return test::processEventsUntil([&] { return closes.count > before; });
  }
  QDialog* question() { return controller->popover().findChild<QDialog*>("questionBox"); }

  std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
  std::shared_ptr<test::FakeDevices> devices = std::make_shared<test::FakeDevices>();
  std::shared_ptr<test::FakeMedia> media = std::make_shared<test::FakeMedia>();
  std::unique_ptr<MainViewController> controller;
  std::unique_ptr<PopoverCloseGuard> guard;
  CloseCounter closes;
  bool trayIconShown = false;
  int quits = 0;
};

}  // namespace

TEST_F(PopoverCloseTest, WithoutATrayTheCloseButtonQuitsAndAsksFirstWhileSomethingRuns) {
  struct Case {
    const char* name;
    bool trayIcon;
    std::optional<MirroringEngineState> engineState;
    std::optional<CRVNDeviceTransportState> tvState;
    std::optional<int> answer;  // 0 Quit, 1 Cancel; none when no question is expected
    int quits;
    bool windowStays;
  };
  const Case cases[] = {
      {"idle: quits at once", false, std::nullopt, std::nullopt, std::nullopt, 1, false},
      {"mirroring, Cancel", false, MirroringEngineState::mirroring, std::nullopt, 1, 0, true},
      {"mirroring, Quit", false, MirroringEngineState::mirroring, std::nullopt, 0, 1, true},
      {"a file plays on the TV, Cancel", false, std::nullopt, CRVNDeviceTransportState::Playing, 1, 0, true},
      {"a file plays on the TV, Quit", false, std::nullopt, CRVNDeviceTransportState::Playing, 0, 1, true},
      {"tray icon: the window closes", true, MirroringEngineState::mirroring, std::nullopt, std::nullopt, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quits = 0;
    engine->stopCalls = 0;
    trayIconShown = c.trayIcon;
    engine->setState(c.engineState.value_or(MirroringEngineState::idle));
    media->report(c.tvState.value_or(CRVNDeviceTransportState::Stopped));
    controller->showPopover();
    ASSERT_TRUE(test::processEventsUntil([&] { return controller->isPopoverShown(); }));
    QWidget* subview = controller->currentSubview();
    // The question's answer, given as the user would.
    QuestionBox::setNextAnswerForTesting(c.answer);
    ASSERT_TRUE(closeAsWindowManagerDoes());
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(quits, c.quits);
    EXPECT_EQ(controller->popover().isVisible(), c.windowStays);
    if (c.answer) {
      // The question took the answer; nothing else was shown.
      QuestionBox::setNextAnswerForTesting(std::nullopt);
      EXPECT_EQ(question(), nullptr);
      EXPECT_EQ(controller->currentSubview(), subview);
    }
    if (c.answer == 1) {
      // Cancel leaves everything as it was.
      EXPECT_EQ(engine->stopCalls, 0);
      EXPECT_EQ(engine->currentState(), int(c.engineState.value_or(MirroringEngineState::idle)));
      EXPECT_TRUE(controller->isPopoverShown());
    }
    if (c.engineState == MirroringEngineState::mirroring && c.answer == 0) {
      EXPECT_EQ(engine->stopCalls, 1);
    }
    if (engine->pendingStop || engine->currentState() == int(MirroringEngineState::stopping))
      engine->finishStop();
  }
}

TEST_F(PopoverCloseTest, TheQuestionNamesWhatRunsAndOnlyOneIsAsked) {
  engine->setState(MirroringEngineState::mirroring);
  ASSERT_TRUE(closeAsWindowManagerDoes());
  QDialog* box = question();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(test::processEventsUntil([&] { return box->isVisible(); }));
  EXPECT_EQ(box->findChild<QLabel*>("questionMessage")->text(), QStringLiteral("Stop mirroring and quit?"));
  EXPECT_EQ(box->accessibleName(), QStringLiteral("Stop mirroring and quit?"));
  EXPECT_EQ(
      box->findChild<QLabel*>("questionInformativeText")->text(),
      QStringLiteral("There is no tray icon for CorvaneTV on this desktop, so closing its window quits it."));
  auto* quit = box->findChild<QPushButton*>("questionButton0");
  auto* cancel = box->findChild<QPushButton*>("questionButton1");
  ASSERT_TRUE(quit && cancel);
  EXPECT_EQ(quit->accessibleName(), QStringLiteral("Quit"));
  EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
  // The question blocks the window's own close button; another close request
  // while it is open asks nothing more.
  EXPECT_FALSE(controller->popover().close());
  EXPECT_EQ(controller->popover().findChildren<QDialog*>().size(), 1);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return question() == nullptr; }));
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(engine->stopCalls, 0);
  EXPECT_TRUE(controller->isPopoverShown());

  // A file plays: the question says so; Quit stops and quits.
  engine->setState(MirroringEngineState::idle);
  media->report(CRVNDeviceTransportState::Playing);
  ASSERT_TRUE(closeAsWindowManagerDoes());
  box = question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->findChild<QLabel*>("questionMessage")->text(), QStringLiteral("Stop playing and quit?"));
  ASSERT_TRUE(test::processEventsUntil([&] { return box->isVisible(); }));
  QTest::mouseClick(box->findChild<QPushButton*>("questionButton0"), Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return quits == 1; }));
}

// The user starts mirroring, and closes the window while the start's checks
// run: the question is about the mirroring, and the quit's stop ends the
// start, so that the TV's answer, when it comes, starts nothing.
TEST_F(PopoverCloseTest, AStartUnderWayIsAskedAboutAsAMirroringAndTheQuitEndsIt) {
  devices->nativePlayerExists = true;
  devices->announce({test::makeDevice("Den", "uuid-den")});
  ASSERT_TRUE(test::processEventsUntil([&] { return devices->currentDevice() != nullptr; }));
  auto* start = controller->popover().findChild<QPushButton*>("startStopButton");
  ASSERT_TRUE(test::processEventsUntil([&] { return start && start->isVisible(); }));
  QTest::mouseClick(start, Qt::LeftButton);
  ASSERT_EQ(devices->installedQuestions.size(), 1u);

  ASSERT_TRUE(closeAsWindowManagerDoes());
  QDialog* box = question();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->findChild<QLabel*>("questionMessage")->text(), QStringLiteral("Stop mirroring and quit?"));
  ASSERT_TRUE(test::processEventsUntil([&] { return box->isVisible(); }));
  QTest::mouseClick(box->findChild<QPushButton*>("questionButton0"), Qt::LeftButton);
  ASSERT_TRUE(test::processEventsUntil([&] { return quits == 1; }));
  devices->installedQuestions.front()(true);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(engine->startCalls, 0);
}

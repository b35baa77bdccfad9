// The mirroring tab's start/stop button: a press does what the button said
// when it was pressed, whether it comes from the mouse (a double click
// included) or from an accessibility client, and from a press of Start the
// window shows the start under way until the start ends.
#include <QAccessible>
#include <QMouseEvent>
#include <QProgressBar>

#include "app/engine/MirroringEngineState.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

const QString kStart = QStringLiteral("Start Mirroring");
const QString kStop = QStringLiteral("Stop Mirroring");

// A press as an accessibility client makes it: the button's press action,
// which it can do on a hidden button too.
void pressAccessibly(QPushButton* button) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->actionInterface(), nullptr);
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The second click of a double click as the window gets it: its press comes
// as a double-click event.
void secondClickOfADoubleClick(QPushButton* button) {
  const QPointF centre = QRectF(button->rect()).center();
  QMouseEvent press(QEvent::MouseButtonDblClick, centre, button->mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QTest::mouseRelease(button, Qt::LeftButton, {}, centre.toPoint());
}

// Runs what the main queue holds now (observers' work included).
bool drainMainQueue() {
  bool drained = false;
  mainQueue().async([&drained] { drained = true; });
  return processEventsUntil([&] { return drained; });
}

}  // namespace

class StartStopButtonTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    if (HasFatalFailure()) return;
    withCurrentDevice(makeDevice("Den", "uuid-den"));
    ASSERT_NE(mirroringTab(), nullptr);
    button = mirroringTab()->startStopButton();
  }
  std::string status() const { return controller->appStatusField()->text().toStdString(); }
  bool shows(const QString& title) const { return button->isVisible() && button->text() == title; }
  // The start under way: the progress in the button's place, and the status line.
  void expectTheStartUnderWay() {
    EXPECT_TRUE(button->isHidden());
    EXPECT_TRUE(mirroringTab()->progressIndicator()->isVisible());
    EXPECT_EQ(status(), "Starting : Den (00:00:00)");
  }

  QPushButton* button = nullptr;
};

// Through an accessibility client: the window shows the start as soon as
// the press is done; a second press while the start is under way (by then
// the button is hidden) stops nothing, also once the TV plays; a press of
// "Stop Mirroring" stops at once.
TEST_F(StartStopButtonTest, AnAccessiblePressActsAtOnceAsTheButtonSaid) {
  pressAccessibly(button);
  EXPECT_EQ(engine->startCalls, 1);
  expectTheStartUnderWay();

  pressAccessibly(button);
  engine->setState(MirroringEngineState::mirroring);
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStop) && !button->isDown(); }));
  EXPECT_EQ(engine->stopCalls, 0);
  EXPECT_EQ(engine->startCalls, 1);

  pressAccessibly(button);
  EXPECT_EQ(engine->stopCalls, 1);
  EXPECT_TRUE(button->isHidden());
  EXPECT_EQ(status(), "Stopping : Den (00:00:00)");
  engine->finishStop();
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStart) && status() == "Currently idle"; }));
  EXPECT_EQ(engine->startCalls, 1);
}

// A double click: its second press is what its first was, whatever the
// button reads by the time it is handled. On "Start Mirroring", with a TV
// that plays at once, it does not stop the new mirroring; on "Stop
// Mirroring", with a stop that ends at once, it starts nothing.
TEST_F(StartStopButtonTest, TheSecondPressOfADoubleClickIsWhatTheFirstWas) {
  click(button);
  ASSERT_EQ(engine->startCalls, 1);
  engine->setState(MirroringEngineState::mirroring);
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStop); }));
  secondClickOfADoubleClick(button);
  EXPECT_EQ(engine->stopCalls, 0);

  click(button);
  ASSERT_EQ(engine->stopCalls, 1);
  engine->finishStop();
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStart); }));
  secondClickOfADoubleClick(button);
  EXPECT_EQ(engine->startCalls, 1);
  EXPECT_TRUE(shows(kStart));
}

// Start right after Stop, on a TV whose checks take a while: the engine has
// torn the earlier mirroring down before the TV confirmed its stop, and the
// TV's Stopped arrives while the new start's checks run. The status line and
// the button show the start under way until it reaches the engine; a press
// then stops nothing; once the TV plays, "Stop Mirroring" stops.
TEST_F(StartStopButtonTest, AStartRightAfterAStopShowsTheStartUntilItEnds) {
  devices->nativePlayerExists = true;
  engine->setState(MirroringEngineState::mirroring);
  media->report(CRVNDeviceTransportState::Playing);
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStop); }));
  click(button);
  ASSERT_EQ(engine->stopCalls, 1);
  engine->finishStop();
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStart); }));

  click(button);
  ASSERT_EQ(devices->installedQuestions.size(), 1u);
  media->report(CRVNDeviceTransportState::Stopped);
  ASSERT_TRUE(drainMainQueue());
  expectTheStartUnderWay();
  pressAccessibly(button);
  ASSERT_TRUE(drainMainQueue());
  EXPECT_EQ(engine->stopCalls, 1);
  expectTheStartUnderWay();

  devices->installedQuestions.front()(true);
  ASSERT_TRUE(processEventsUntil([&] { return engine->startCalls == 1; }));
  engine->setState(MirroringEngineState::mirroring);
  ASSERT_TRUE(processEventsUntil([&] { return shows(kStop); }));
  click(button);
  EXPECT_EQ(engine->stopCalls, 2);
}

// A start that ends before it reaches the engine (given up, or ended by a
// check) shows the start under way until then, and "Start Mirroring" and
// the idle status line from then on, also behind the alert it shows.
TEST_F(StartStopButtonTest, AStartThatEndsBeforeTheEngineShowsItsEnd) {
  useFakeClock();
  devices->nativePlayerExists = true;
  const struct {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"the TV does not answer", [&] { clock->advance(MainViewController::kStartChecksTimeout); }},
      {"the receiver app is needed",
       [&] {
         devices->nativePlayerRequired = true;
         devices->installedQuestions.back()(false);
       }},
      {"the user would rather install the receiver app",
       [&] {
         devices->nativePlayerRequired = false;
         devices->installedQuestions.back()(false);
         EmbeddedAlert* offer = waitForAlert(*controller);
         ASSERT_NE(offer, nullptr);
         click(byAccessibleName<QPushButton>(offer, QStringLiteral("Install player")));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller->refreshMainSubviewForcingSwitch(true);
    ASSERT_TRUE(processEventsUntil([&] { return shows(kStart); }));
    click(button);
    ASSERT_FALSE(devices->installedQuestions.empty());
    expectTheStartUnderWay();
    c.end();
    EXPECT_TRUE(processEventsUntil([&] {
      return !button->isHidden() && mirroringTab()->progressIndicator()->isHidden() &&
             status() == "Currently idle";
    })) << status();
    EXPECT_EQ(button->text(), kStart);
  }
  EXPECT_EQ(engine->startCalls, 0);
}

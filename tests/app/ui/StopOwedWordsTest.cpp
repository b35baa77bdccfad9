// What the popover says of a TV that could not be reached to stop what was
// mirrored to it: once the user has closed the alert that said so, and as the
// program quits before the TV could be reached.
#include "app/engine/MirroringEngineState.h"
#include "app/ui/OtherTVNotice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "tests/app/ui/ShownAlerts.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

const CRVNAlertSubject kLostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");

CRVNAlertSubject owedStopOfDen() {
  CRVNAlertSubject owed = kLostDen;
  owed.kind = CRVNAlertSubject::Kind::stopOwed;
  return owed;
}

QString noticeAboutOtherTVs(const MainViewController& controller) {
  OtherTVNotice* notice = controller.otherTVNotice();
  return notice->isTold() && notice->isVisible() ? notice->titleField()->text() : QString();
}

}  // namespace

class StopOwedWords : public WindowsTest {
 protected:
  // Den (at 10.0.0.5) is mirrored to.
  void mirrorToDen() {
    auto den = makeDevice("Den", "uuid-den");
    den->setHost("10.0.0.5");
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    ASSERT_TRUE(processEventsUntil(
        [&] { return mirroringTab() && mirroringTab()->startStopButton()->text() == "Stop Mirroring"; }));
  }
  // Den is mirrored to and lost; the user stops: the alert says that the
  // mirroring stopped and that Den will be stopped once it is reached.
  void stopWhileDenIsLost() {
    ASSERT_NO_FATAL_FAILURE(mirrorToDen());
    raiseSDKAlert("Den is no longer available", "Please make sure the TV is switched on.",
                  kSDKAlertTypePlaybackFailure, kLostDen);
    ASSERT_TRUE(processEventsUntil([&] { return controller->reconnectionNotice()->isTold(); }));
    click(mirroringTab()->startStopButton());
    engine->finishStop();
    ASSERT_TRUE(processEventsUntil([&] {
      return alertText(controller->currentAlert(), "alertMessage") ==
             QStringLiteral("Mirroring to Den stopped");
    }));
    ASSERT_EQ(alertText(controller->currentAlert(), "alertInformativeText"),
              QString::fromUtf8(ChromecastController::kNotStoppedMessage));
  }
  void closeTheAlert() {
    click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
};

// The user has closed the alert that said Den will be stopped once reached;
// 30 s later the device layer says that Den may still be playing: no second
// alert covers the window; the notice about other TVs, which covers nothing,
// says it, and goes once Den is reached.
TEST_F(StopOwedWords, AnAcknowledgedLossIsNotToldAgainAsAnAlert) {
  ASSERT_NO_FATAL_FAILURE(stopWhileDenIsLost());
  ASSERT_NO_FATAL_FAILURE(closeTheAlert());
  raiseSDKAlert("Den may still be playing", ChromecastController::kNotStoppedMessage,
                kSDKAlertTypePlaybackFailure, owedStopOfDen());
  ASSERT_TRUE(processEventsUntil(
      [&] { return noticeAboutOtherTVs(*controller) == QStringLiteral("Den may still be playing"); }));
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
  tellDeviceAnswersAgain(kLostDen);
  ASSERT_TRUE(processEventsUntil([&] { return noticeAboutOtherTVs(*controller).isEmpty(); }));
  EXPECT_EQ(controller->currentAlert(), nullptr);
}

// The program quits while Den is still owed its stop: the alert no longer
// says that Den will be stopped once reached, but what the status line says.
TEST_F(StopOwedWords, AtTheQuitTheAlertSaysWhatTheStatusLineSays) {
  ASSERT_NO_FATAL_FAILURE(stopWhileDenIsLost());
  const std::string words =
      "CorvaneTV quits without having stopped what it played on Den, which could not be reached. Please stop "
      "it there with the TV's remote control.";
  controller->tellBeforeQuit(words);
  ASSERT_TRUE(processEventsUntil([&] {
    return alertText(controller->currentAlert(), "alertInformativeText") == QString::fromStdString(words);
  }));
  EXPECT_EQ(alertText(controller->currentAlert(), "alertMessage"),
            QStringLiteral("Mirroring to Den stopped"));
  EXPECT_EQ(controller->appStatusField()->text(), QString::fromStdString(words));
}

// While Den is mirrored to, the device layer says that a copy of Den listed
// beside it (Den's uuid and name at another host, played to before) may still
// be playing: the word is told aside and covers nothing of Den's mirroring;
// Den's answering again leaves it, and it goes once the copy is reached.
TEST_F(StopOwedWords, ACopysWordGoesAsideWhileTheTVBesideItPlays) {
  ASSERT_NO_FATAL_FAILURE(mirrorToDen());
  CRVNAlertSubject copy = owedStopOfDen();
  copy.deviceHost = "10.0.0.66";
  const QString title = QStringLiteral("Den may still be playing");
  raiseSDKAlert(title.toStdString(), ChromecastController::kNotStoppedMessage, kSDKAlertTypePlaybackFailure,
                copy);
  ASSERT_TRUE(processEventsUntil([&] { return noticeAboutOtherTVs(*controller) == title; }));
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_TRUE(mirroringTab()->startStopButton()->isVisible());
  EXPECT_EQ(engine->stopCalls, 0);

  tellDeviceAnswersAgain(kLostDen);
  // An alert that comes the same way, after the answer.
  raiseSDKAlert("Marker", "", kSDKAlertTypeDevice);
  ASSERT_TRUE(processEventsUntil(
      [&] { return alertText(controller->currentAlert(), "alertMessage") == QStringLiteral("Marker"); }));
  EXPECT_EQ(noticeAboutOtherTVs(*controller), title);
  closeTheAlert();
  tellDeviceAnswersAgain(copy);
  EXPECT_TRUE(processEventsUntil([&] { return noticeAboutOtherTVs(*controller).isEmpty(); }));
}

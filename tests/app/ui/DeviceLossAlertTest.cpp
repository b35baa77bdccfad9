// The device layer's alerts about a TV that went away, as the popover shows them.
#include <functional>

#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/ui/OtherTVNotice.h"
#include "app/ui/ReconnectionNotice.h"
#include "app/ui/UiTexts.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "tests/app/ui/ShownAlerts.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

class DeviceLossAlerts : public WindowsTest {
 protected:
  // A new popover and fakes, for the next case.
  void startAgain() {
    TearDown();
    engine = std::make_shared<FakeEngine>();
    devices = std::make_shared<FakeDevices>();
    media = std::make_shared<FakeMedia>();
    SetUp();
  }
  // Den plays a clip, or is mirrored to: that play's Stop button, or null.
  QPushButton* playOnDen(bool file) {
    if (file) {
      PlayFileVC* tab = playAClipOnDen();
      return tab ? tab->stopButton() : nullptr;
    }
    withCurrentDevice(makeDevice("Den", "uuid-den"));
    engine->setState(MirroringEngineState::mirroring);
    if (!processEventsUntil(
            [&] { return mirroringTab() && mirroringTab()->startStopButton()->text() == "Stop Mirroring"; }))
      return nullptr;
    return mirroringTab()->startStopButton();
  }
};

namespace {

constexpr char kAdvice[] = "Please make sure the TV is switched on.";

void settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

// The title of the reconnection notice, empty while it tells nothing.
QString noticeTitle(const MainViewController& controller) {
  ReconnectionNotice* notice = controller.reconnectionNotice();
  return notice->isTold() && notice->isVisible() ? notice->titleField()->text() : QString();
}

// The title of the notice about other TVs, empty while it tells nothing.
QString otherTVTitle(const MainViewController& controller) {
  OtherTVNotice* notice = controller.otherTVNotice();
  return notice->isTold() && notice->isVisible() ? notice->titleField()->text() : QString();
}

}  // namespace

// Nothing plays: the loss of the TV is no alert. While mirroring: the notice
// above the tabs names the TV and says that it is connected again, and the
// tabs stay; the registry's alert and the engine's failed playback that
// follow the same loss add no alert; the notice goes when the device layer
// says that the lost TV plays again, not when a device of its name or the TV
// itself is listed. The loss is known by its data, whatever the words.
TEST_F(DeviceLossAlerts, ALostTVIsToldOnceWhileSomethingPlaysAndUntilItComesBack) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den");
  auto den = makeDevice("Living Room TV", "uuid-den");
  withCurrentDevice(den);
  raiseSDKAlert("Living Room TV is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
  settle();
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_EQ(noticeTitle(*controller), QString());

  engine->setState(MirroringEngineState::mirroring);
  raiseSDKAlert("Living Room TV is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
  ASSERT_TRUE(processEventsUntil(
      [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Living Room TV…"); }));
  EXPECT_EQ(controller->reconnectionNotice()->textField()->text(),
            QString::fromUtf8(ReconnectionNotice::kMirroringText));

  ShownAlerts shown(*controller);
  ASSERT_TRUE(shown.watching());
  devices->announce({});
  raiseSDKAlert("Selected Media Renderer is no longer available.", "", kSDKAlertTypeDevice, lostDen);
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::tvDataRequestsStopped)}}));
  devices->announce({makeDevice("Living Room TV", "uuid-other")});
  devices->announce({den});
  // An alert that comes the engine failure's way, after it: the only one.
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::capturedWindowClosed)}}));
  ASSERT_TRUE(processEventsUntil([&] { return !shown.titles().isEmpty(); }));
  EXPECT_EQ(shown.titles(), QStringList{QString::fromUtf8(texts::kMirroredWindowNotShownMessage)})
      << shown.text();
  EXPECT_EQ(noticeTitle(*controller), QStringLiteral("Reconnecting to Living Room TV…"));
  click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
  tellDeviceAnswersAgain(lostDen);
  ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
  EXPECT_EQ(controller->currentAlert(), nullptr);
  EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
}

// The TV did not start playing: the alert is told though the mirroring is
// idle again, and it is no loss, so a listing of the TV does not take it away.
TEST_F(DeviceLossAlerts, AStartTheTVDidNotAnswerIsToldWhenTheWindowIsIdleAgain) {
  auto den = makeDevice("Den", "uuid-den");
  withCurrentDevice(den);
  CRVNAlertSubject notStarted = CRVNAlertSubject::lostDevice("uuid-den");
  notStarted.kind = CRVNAlertSubject::Kind::general;
  raiseSDKAlert("Den did not start playing", kAdvice, kSDKAlertTypePlaybackFailure, notStarted);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Den did not start playing"));
  devices->announce({den});
  settle();
  EXPECT_EQ(controller->currentAlert(), alert);
}

// A loss is known by its data, not by its words: an alert with the words of
// a loss but not its data is shown as any other, and the loss that follows
// is still told, by the notice, naming the current TV when the loss names
// none.
TEST_F(DeviceLossAlerts, ALossIsKnownByItsDataNotByItsWords) {
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  engine->setState(MirroringEngineState::mirroring);
  raiseSDKAlert("Den is no longer available", "", kSDKAlertTypeDevice);
  EmbeddedAlert* words = waitForAlert(*controller);
  ASSERT_NE(words, nullptr);

  raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure,
                CRVNAlertSubject::lostDevice("uuid-den"));
  ASSERT_TRUE(
      processEventsUntil([&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));
  EXPECT_EQ(controller->currentAlert(), words);
}

// Two TVs lost one after the other are both told: the Cast TV connected
// again by the notice, the other, which nothing plays on, by the notice
// about other TVs, which covers nothing; each goes when its TV is back (the
// Cast TV plays again, the other is listed again), whichever is first.
TEST_F(DeviceLossAlerts, EachLostTVIsToldAndEachAlertGoesWhenItsTVIsBack) {
  auto den = makeDevice("Den", "uuid-den");
  auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  const QString denNotice = QStringLiteral("Reconnecting to Den…");
  const QString kitchenAlert = QStringLiteral("Kitchen is no longer available");
  for (const bool denFirst : {true, false}) {
    SCOPED_TRACE(denFirst ? "Den back first" : "Kitchen back first");
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure,
                  CRVNAlertSubject::lostDevice("uuid-den", "Den"));
    ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller) == denNotice; }));
    raiseSDKAlert("Kitchen is no longer available", "", kSDKAlertTypeDevice,
                  CRVNAlertSubject::lostDevice("uuid-kitchen", "Kitchen"));
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == kitchenAlert; }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    auto denIsBack = [] { tellDeviceAnswersAgain(CRVNAlertSubject::lostDevice("uuid-den", "Den")); };
    auto kitchenIsBack = [&] { devices->announce({den, kitchen}); };
    denFirst ? denIsBack() : kitchenIsBack();
    if (denFirst) {
      ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
      EXPECT_EQ(otherTVTitle(*controller), kitchenAlert);
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller).isEmpty(); }));
      EXPECT_EQ(noticeTitle(*controller), denNotice);
    }
    denFirst ? kitchenIsBack() : denIsBack();
    ASSERT_TRUE(processEventsUntil(
        [&] { return otherTVTitle(*controller).isEmpty() && noticeTitle(*controller).isEmpty(); }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    engine->setState(MirroringEngineState::idle);
  }
}

// A TV of a family that nothing connects to again (the registry's loss) is
// known by its uuid, or, when it has none, by its friendly name, at its host:
// its alert goes when that record is listed again after it left the lists,
// not when a device of its uuid or name elsewhere is (any host can repeat
// them), nor when the lists change while it was never off them.
TEST_F(DeviceLossAlerts, TheAlertOfALostTVGoesWhenItIsListedAgainAtItsHost) {
  for (const std::string uuid : {"", "uuid-den"}) {
    SCOPED_TRACE("uuid \"" + uuid + "\"");
    auto den = makeDevice("Den", uuid);
    den->setHost("10.0.0.5");
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", "", kSDKAlertTypeDevice,
                  CRVNAlertSubject::lostDevice(uuid, "Den", "10.0.0.5"));
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    devices->announce({den, makeDevice("Kitchen", "uuid-kitchen")});
    settle();
    EXPECT_EQ(controller->currentAlert(), alert);
    auto elsewhere = makeDevice("Den", uuid);
    elsewhere->setHost("10.0.0.6");
    devices->announce({elsewhere});
    settle();
    EXPECT_EQ(controller->currentAlert(), alert);
    auto back = makeDevice("Den", uuid);
    back->setHost("10.0.0.5");
    devices->announce({back});
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    engine->setState(MirroringEngineState::idle);
    devices->setCurrentDevice(nullptr);
  }
}

// A lost TV that never left the lists (its connection broke while its
// description still answered): its notice goes when the device layer says
// that it answers again, by its uuid, or by its name when it has none, at the
// host it was lost from; another device answering changes nothing.
TEST_F(DeviceLossAlerts, TheAlertOfALostTVThatStayedListedGoesWhenItAnswersAgainAtItsHost) {
  using S = CRVNAlertSubject;
  struct Case {
    const char* what;
    CRVNAlertSubject lost;
    CRVNAlertSubject answering;
    bool goes;
  };
  const Case cases[] = {
      {"its uuid at its host", S::lostDevice("uuid-den", "Den", "10.0.0.5"),
       S::lostDevice("uuid-den", "Den", "10.0.0.5"), true},
      {"its uuid at another host", S::lostDevice("uuid-den", "Den", "10.0.0.5"),
       S::lostDevice("uuid-den", "Den", "10.0.0.6"), false},
      {"another uuid at its host", S::lostDevice("uuid-den", "Den", "10.0.0.5"),
       S::lostDevice("uuid-other", "Den", "10.0.0.5"), false},
      {"no uuid, its name at its host", S::lostDevice("", "Den", "10.0.0.5"),
       S::lostDevice("", "Den", "10.0.0.5"), true},
      {"no uuid, another name at its host", S::lostDevice("", "Den", "10.0.0.5"),
       S::lostDevice("", "Kitchen", "10.0.0.5"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto den = makeDevice("Den", c.lost.deviceUUID);
    den->setHost("10.0.0.5");
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, c.lost);
    ASSERT_TRUE(processEventsUntil(
        [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));
    tellDeviceAnswersAgain(c.answering);
    if (c.goes) {
      EXPECT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
    } else {
      // An alert that comes the same way, after the answer.
      raiseSDKAlert("Marker", "", kSDKAlertTypeDevice);
      ASSERT_TRUE(processEventsUntil(
          [&] { return alertText(controller->currentAlert(), "alertMessage") == QStringLiteral("Marker"); }));
      EXPECT_EQ(noticeTitle(*controller), QStringLiteral("Reconnecting to Den…"));
      click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
      tellDeviceAnswersAgain(c.lost);
      EXPECT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
    }
    EXPECT_EQ(controller->currentAlert(), nullptr);
    engine->setState(MirroringEngineState::idle);
    devices->setCurrentDevice(nullptr);
  }
}

// The Cast sender lost the TV during a play and connects to it again: the
// notice says so, above the tabs, whatever the lists do (another receiver
// announced while the TV is still listed, the TV leaving the lists and listed
// again), and goes when the play runs again on the TV, or when the sender's
// word that it gave up takes its place. A play that ends otherwise (a stop,
// the TV leaving the lists during a mirroring) leaves the loss's alert to say
// why, until the TV is back.
TEST_F(DeviceLossAlerts, ALostCastTVsNoticeStaysUntilItsPlayRunsAgainOrEnds) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  auto den = makeDevice("Den", "uuid-den");
  den->setHost("10.0.0.5");
  auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  kitchen->setHost("10.0.0.6");
  struct Case {
    const char* what;
    std::function<void()> happens;
    bool noticeStays;
    const char* shownAfterIt;  // the alert's title then; null: no alert, the TVs' view
  };
  CRVNAlertSubject givenUp = lostDen;
  givenUp.kind = CRVNAlertSubject::Kind::general;
  const Case cases[] = {
      {"another receiver is announced",
       [&] {
         devices->announce({den, kitchen});
       },
       true, nullptr},
      {"the TV leaves the lists and is listed again",
       [&] {
         devices->announce({kitchen});
         devices->announce({kitchen, den});
       },
       true, nullptr},
      {"the TV plays again", [&] { tellDeviceAnswersAgain(lostDen); }, false, nullptr},
      {"the play ends", [&] { engine->setState(MirroringEngineState::idle); }, false,
       "Den is no longer available"},
      {"the sender gives up",
       [&] {
         raiseSDKAlert("Den stopped mirroring", "The TV could not be reached again.",
                       kSDKAlertTypePlaybackFailure, givenUp);
       },
       false, "Den stopped mirroring"},
  };
  const QString notice = QStringLiteral("Reconnecting to Den…");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
    ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller) == notice; }));
    c.happens();
    if (c.noticeStays) {
      // An alert that comes the same way, after what happened.
      raiseSDKAlert("Marker", "", kSDKAlertTypeDevice);
      ASSERT_TRUE(processEventsUntil(
          [&] { return alertText(controller->currentAlert(), "alertMessage") == QStringLiteral("Marker"); }));
      EXPECT_EQ(noticeTitle(*controller), notice);
      click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
    }
    if (c.shownAfterIt) {
      ASSERT_TRUE(processEventsUntil([&] {
        return alertText(controller->currentAlert(), "alertMessage") == QString::fromLatin1(c.shownAfterIt);
      }));
      EXPECT_EQ(controller->currentSubview(), controller->currentAlert());
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
      EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    }
    // Over, whichever way: a new loss of the TV is told again.
    engine->setState(MirroringEngineState::idle);
    tellDeviceAnswersAgain(lostDen);
    ASSERT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
    if (controller->currentAlert())
      click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
}

// The Cast sender lost the TV during a mirroring or a file: the window says
// that it connects to the TV again, naming it, in the notice and the status
// line, and Stop is at hand. The user's stop ends the play; the TV's alert
// then says that the play was stopped and that the TV will be stopped once
// it is reached, and goes once the device layer has reached the TV again
// (to stop what played there) at the host it was lost from.
TEST_F(DeviceLossAlerts, WhileALostCastTVIsConnectedAgainStopIsAtHand) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file" : "a mirroring");
    if (file) {
      ASSERT_NO_FATAL_FAILURE(startAgain());
    }
    QPushButton* stop = playOnDen(file);
    ASSERT_NE(stop, nullptr);
    devices->currentDevice()->setHost("10.0.0.5");
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
    ASSERT_TRUE(processEventsUntil(
        [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));
    EXPECT_EQ(controller->reconnectionNotice()->textField()->text(),
              QString::fromUtf8(file ? ReconnectionNotice::kFileText : ReconnectionNotice::kMirroringText));
    EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Reconnecting to Den…"));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    EXPECT_TRUE(controller->popover().isVisible());

    click(stop);
    if (file) {
      ASSERT_TRUE(processEventsUntil([&] { return media->stops == 1; }));
      media->reportAgain(CRVNDeviceTransportState::Stopped);
    } else {
      EXPECT_EQ(engine->stopCalls, 1);
      engine->finishStop();
    }
    const QString stopped =
        file ? QStringLiteral("The file stopped playing on Den") : QStringLiteral("Mirroring to Den stopped");
    ASSERT_TRUE(
        processEventsUntil([&] { return alertText(controller->currentAlert(), "alertMessage") == stopped; }));
    EXPECT_EQ(alertText(controller->currentAlert(), "alertInformativeText"),
              QString::fromUtf8(ChromecastController::kNotStoppedMessage));
    EXPECT_EQ(noticeTitle(*controller), QString());
    EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Currently idle"));

    tellDeviceAnswersAgain(lostDen);
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
  }
}

// While a file or a mirroring plays on Den, the device layer's word about
// Kitchen, played to before (its stop is owed; a failure naming it), ends
// nothing of Den's play and covers none of its controls: the notice about
// other TVs says it, naming Kitchen, until the user closes it or Kitchen is
// reached again. A word naming a copy of Den listed beside it (Den's uuid and
// name at another host) is told aside as well; one naming Den at its host is
// the play's own.
TEST_F(DeviceLossAlerts, AWordAboutAnotherTVEndsNothingOfThePlayAndCoversNoControl) {
  const auto kitchen = [] {
    CRVNAlertSubject subject = CRVNAlertSubject::lostDevice("uuid-kitchen", "Kitchen", "10.0.0.6");
    subject.kind = CRVNAlertSubject::Kind::general;
    return subject;
  }();
  const QString title = QStringLiteral("Kitchen may still be playing");
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file" : "a mirroring");
    ASSERT_NO_FATAL_FAILURE(startAgain());
    QPushButton* stop = playOnDen(file);
    ASSERT_NE(stop, nullptr);
    for (const bool closedByUser : {true, false}) {
      raiseSDKAlert(title.toStdString(), "The TV could not be reached to stop it.",
                    kSDKAlertTypePlaybackFailure, kitchen);
      ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == title; }));
      EXPECT_EQ(controller->otherTVNotice()->textField()->text(),
                QStringLiteral("The TV could not be reached to stop it."));
      EXPECT_EQ(controller->currentAlert(), nullptr);
      EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
      EXPECT_TRUE(stop->isVisible());
      EXPECT_EQ(media->stops, 0);
      EXPECT_EQ(engine->stopCalls, 0);
      if (closedByUser)
        click(controller->otherTVNotice()->closeButton());
      else
        tellDeviceAnswersAgain(kitchen);
      ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller).isEmpty(); }));
    }
    EXPECT_TRUE(file ? controller->isPlayingFile() : !controller->isIdle());
    devices->currentDevice()->setHost("10.0.0.5");
    CRVNAlertSubject copy = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.9");
    copy.kind = CRVNAlertSubject::Kind::general;
    raiseSDKAlert("The file stopped playing on Den", "", kSDKAlertTypePlaybackFailure, copy);
    ASSERT_TRUE(processEventsUntil(
        [&] { return otherTVTitle(*controller) == QStringLiteral("The file stopped playing on Den"); }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(media->stops, 0);
    EXPECT_EQ(engine->stopCalls, 0);
    click(controller->otherTVNotice()->closeButton());
    if (!file) continue;
    // Den's own failure, named at its host, is the play's.
    CRVNAlertSubject den = copy;
    den.deviceHost = "10.0.0.5";
    raiseSDKAlert("The file stopped playing on Den", "", kSDKAlertTypePlaybackFailure, den);
    ASSERT_TRUE(processEventsUntil([&] { return media->stops == 1; }));
    EXPECT_EQ(otherTVTitle(*controller), QString());
  }
}

// A copy of Den listed beside it (Den's uuid and name at another host) is
// another TV: while Den plays, the copy's loss is told aside and the Cast
// sender is not waited for; once Den itself is lost, the copy's answering
// again takes away only the copy's word, and Den's notice stays until Den
// answers again.
TEST_F(DeviceLossAlerts, ACopyBesideThePlayedTVIsAnotherTVForItsLossAndItsReturn) {
  const auto copy = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.66");
  const auto den = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  const QString lostTitle = QStringLiteral("Den is no longer available");
  for (const bool file : {false, true}) {
    SCOPED_TRACE(file ? "a file" : "a mirroring");
    ASSERT_NO_FATAL_FAILURE(startAgain());
    QPushButton* stop = playOnDen(file);
    ASSERT_NE(stop, nullptr);
    devices->currentDevice()->setHost("10.0.0.5");

    raiseSDKAlert(lostTitle.toStdString(), kAdvice, kSDKAlertTypePlaybackFailure, copy);
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == lostTitle; }));
    EXPECT_EQ(noticeTitle(*controller), QString());
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_TRUE(stop->isVisible());
    EXPECT_EQ(media->stops, 0);
    EXPECT_EQ(engine->stopCalls, 0);

    raiseSDKAlert(lostTitle.toStdString(), kAdvice, kSDKAlertTypePlaybackFailure, den);
    ASSERT_TRUE(processEventsUntil(
        [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));
    tellDeviceAnswersAgain(copy);
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller).isEmpty(); }));
    EXPECT_EQ(noticeTitle(*controller), QStringLiteral("Reconnecting to Den…"));
    tellDeviceAnswersAgain(den);
    EXPECT_TRUE(processEventsUntil([&] { return noticeTitle(*controller).isEmpty(); }));
    EXPECT_TRUE(stop->isVisible());
  }
}

// The device layer says that a TV may still play what it could not stop: the
// word takes the place of that TV's alert, and goes once the TV has been
// reached to stop it, whether it is shown or covered by a later alert then;
// a listing of the TV does not take it away, and it stops no file.
TEST_F(DeviceLossAlerts, TheWordThatATVMayStillPlayGoesOnceTheTVIsReachedToStopIt) {
  const auto den = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  CRVNAlertSubject owed = den;
  owed.kind = CRVNAlertSubject::Kind::stopOwed;
  const QString mayPlay = QStringLiteral("Den may still be playing");
  for (const bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "covered by a later alert" : "shown");
    auto tv = makeDevice("Den", "uuid-den");
    tv->setHost("10.0.0.5");
    withCurrentDevice(tv);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypeDevice, den);
    raiseSDKAlert("Den may still be playing", ChromecastController::kNotStoppedMessage,
                  kSDKAlertTypePlaybackFailure, owed);
    ASSERT_TRUE(
        processEventsUntil([&] { return alertText(controller->currentAlert(), "alertMessage") == mayPlay; }));
    devices->announce({});
    devices->announce({tv});
    settle();
    EXPECT_EQ(alertText(controller->currentAlert(), "alertMessage"), mayPlay);
    if (covered) {
      raiseSDKAlert("Marker", "", kSDKAlertTypeDevice);
      ASSERT_TRUE(processEventsUntil(
          [&] { return alertText(controller->currentAlert(), "alertMessage") == QStringLiteral("Marker"); }));
    }
    tellDeviceAnswersAgain(den);
    if (covered) {
      // An alert that comes the same way, after the answer.
      raiseSDKAlert("Second marker", "", kSDKAlertTypeDevice);
      ASSERT_TRUE(processEventsUntil([&] {
        return alertText(controller->currentAlert(), "alertMessage") == QStringLiteral("Second marker");
      }));
      click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    }
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    settle();
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    devices->setCurrentDevice(nullptr);
  }
}

// A file or a mirroring plays on Den, which is lost and connected again; the
// user turns to Kitchen, and the play on Den ends. What is told of Den then
// covers none of the controls of the play on Kitchen that follows (started
// as an assistive technology starts it, whatever is shown): the notice about
// other TVs says it, until Den is back.
TEST_F(DeviceLossAlerts, AWordAboutTheTVTurnedAwayFromCoversNoControlOfThePlayOnTheNext) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  const QString gone = QStringLiteral("Den is no longer available");
  for (const bool file : {true, false}) {
    SCOPED_TRACE(file ? "a file" : "a mirroring");
    ASSERT_NO_FATAL_FAILURE(startAgain());
    ASSERT_NE(playOnDen(file), nullptr);
    const auto den = devices->currentDevice();
    den->setHost("10.0.0.5");
    const auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
    devices->relist({den, kitchen});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
    raiseSDKAlert(gone.toStdString(), kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
    ASSERT_TRUE(processEventsUntil(
        [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));

    ASSERT_NO_FATAL_FAILURE(choose(controller->devicePopup(), 1));
    if (file) {
      ASSERT_TRUE(processEventsUntil([&] { return media->stops == 1; }));
      media->reportAgain(CRVNDeviceTransportState::Stopped);
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return engine->stopCalls == 1; }));
      engine->finishStop();
    }
    ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == kitchen; }));
    QPushButton* stop = nullptr;
    if (file) {
      auto* tab = qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC());
      ASSERT_NE(tab, nullptr);
      tab->playPauseMediaFileButton()->click();
      clock->advance(seconds(0.1));
      ASSERT_TRUE(processEventsUntil([&] { return media->plays.size() == 2; }));
      media->report(CRVNDeviceTransportState::Playing);
      stop = tab->stopButton();
    } else {
      engine->setState(MirroringEngineState::mirroring);
      stop = mirroringTab()->startStopButton();
    }
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == gone; }));
    EXPECT_EQ(controller->otherTVNotice()->textField()->text(), QString::fromLatin1(kAdvice));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    EXPECT_TRUE(processEventsUntil([&] { return stop->isVisible(); }));
    tellDeviceAnswersAgain(lostDen);
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller).isEmpty(); }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
  }
}

// The user turns to Kitchen in the TV menu: while a file or a mirroring on
// Den waits for Den, lost, to answer again, or while Den's alert is up and
// nothing plays. From the pick on, nothing told of Den covers a control: the
// window shows the tabs, with the menu naming Kitchen, the status line
// saying that it is idle and the tab's start at hand, and the notice about
// other TVs tells of Den; so it does of a later word about Den. All of it
// goes once Den is back.
TEST_F(DeviceLossAlerts, AfterThePickOfAnotherTVNoWordOfTheTVLeftCoversAControl) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  const QString gone = QStringLiteral("Den is no longer available");
  enum class Den { playsAFile, isMirroredTo, playsNothing };
  for (const Den before : {Den::playsAFile, Den::isMirroredTo, Den::playsNothing}) {
    const bool file = before == Den::playsAFile;
    SCOPED_TRACE(file ? "a file" : before == Den::isMirroredTo ? "a mirroring" : "nothing plays");
    ASSERT_NO_FATAL_FAILURE(startAgain());
    if (before == Den::playsNothing) {
      ASSERT_NO_FATAL_FAILURE(withCurrentDevice(makeDevice("Den", "uuid-den")));
    } else {
      ASSERT_NE(playOnDen(file), nullptr);
    }
    const auto den = devices->currentDevice();
    den->setHost("10.0.0.5");
    const auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
    devices->relist({den, kitchen});
    ASSERT_TRUE(processEventsUntil([&] { return controller->devicePopup()->count() == 2; }));
    if (before == Den::playsNothing) {
      raiseSDKAlert(gone.toStdString(), kAdvice, kSDKAlertTypeDevice, lostDen);
      ASSERT_TRUE(
          processEventsUntil([&] { return alertText(controller->currentAlert(), "alertMessage") == gone; }));
      EXPECT_EQ(controller->currentSubview(), controller->currentAlert());
    } else {
      raiseSDKAlert(gone.toStdString(), kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
      ASSERT_TRUE(processEventsUntil(
          [&] { return noticeTitle(*controller) == QStringLiteral("Reconnecting to Den…"); }));
    }

    ASSERT_NO_FATAL_FAILURE(choose(controller->devicePopup(), 1));
    if (file) {
      ASSERT_TRUE(processEventsUntil([&] { return media->stops == 1; }));
      media->reportAgain(CRVNDeviceTransportState::Stopped);
    } else if (before == Den::isMirroredTo) {
      ASSERT_TRUE(processEventsUntil([&] { return engine->stopCalls == 1; }));
      engine->finishStop();
    }
    ASSERT_TRUE(processEventsUntil([&] { return devices->currentDevice() == kitchen; }));
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == gone; }));
    settle();
    EXPECT_EQ(controller->otherTVNotice()->textField()->text(), QString::fromLatin1(kAdvice));
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    EXPECT_TRUE(controller->mainContentSubview()->isVisible());
    EXPECT_EQ(controller->devicePopup()->currentText(), QStringLiteral("Kitchen"));
    EXPECT_EQ(controller->appStatusField()->text(), QStringLiteral("Currently idle"));
    EXPECT_EQ(noticeTitle(*controller), QString());
    if (file) {
      auto* tab = qobject_cast<PlayFileVC*>(controller->currentTabViewSubviewVC());
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(tab->playPauseMediaFileButton()->isVisible());
    } else {
      ASSERT_NE(mirroringTab(), nullptr);
      EXPECT_TRUE(mirroringTab()->startStopButton()->isVisible());
      EXPECT_EQ(mirroringTab()->startStopButton()->text(), QStringLiteral("Start Mirroring"));
    }

    // The Cast sender's later word that it gave Den up.
    CRVNAlertSubject givenUp = lostDen;
    givenUp.kind = CRVNAlertSubject::Kind::general;
    const QString stopped =
        file ? QStringLiteral("The file stopped playing on Den") : QStringLiteral("Mirroring to Den stopped");
    raiseSDKAlert(stopped.toStdString(), "The TV could not be reached again.", kSDKAlertTypePlaybackFailure,
                  givenUp);
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller) == stopped; }));
    settle();
    EXPECT_EQ(controller->currentAlert(), nullptr);
    EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());

    tellDeviceAnswersAgain(lostDen);
    ASSERT_TRUE(processEventsUntil([&] { return otherTVTitle(*controller).isEmpty(); }));
    EXPECT_EQ(controller->currentAlert(), nullptr);
  }
}

// The device layer's alerts about a TV that went away, as the popover shows them.
#include <functional>

#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

using DeviceLossAlerts = WindowsTest;

namespace {

constexpr char kAdvice[] = "Please make sure the TV is switched on.";

void settle() {
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
}

}  // namespace

// Nothing plays: the loss of the TV is no alert. While mirroring: one alert
// that names the TV and says what to do; the registry's alert and the engine's
// failed playback that follow the same loss add none; the alert goes when the
// device layer says that the lost TV plays again, not when a device of its
// name or the TV itself is listed. The loss is known by its data, whatever
// the words.
TEST_F(DeviceLossAlerts, ALostTVIsToldOnceWhileSomethingPlaysAndUntilItComesBack) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den");
  auto den = makeDevice("Living Room TV", "uuid-den");
  withCurrentDevice(den);
  raiseSDKAlert("Living Room TV is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
  settle();
  EXPECT_EQ(controller->currentAlert(), nullptr);

  engine->setState(MirroringEngineState::mirroring);
  raiseSDKAlert("Living Room TV is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Living Room TV is no longer available"));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromLatin1(kAdvice));

  devices->announce({});
  raiseSDKAlert("Selected Media Renderer is no longer available.", "", kSDKAlertTypeDevice, lostDen);
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::tvDataRequestsStopped)}}));
  settle();
  EXPECT_EQ(controller->currentAlert(), alert);

  devices->announce({makeDevice("Living Room TV", "uuid-other")});
  settle();
  EXPECT_EQ(controller->currentAlert(), alert);

  devices->announce({den});
  settle();
  EXPECT_EQ(controller->currentAlert(), alert);
  tellDeviceAnswersAgain(lostDen);
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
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
// still gets its own alert.
TEST_F(DeviceLossAlerts, ALossIsKnownByItsDataNotByItsWords) {
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  engine->setState(MirroringEngineState::mirroring);
  raiseSDKAlert("Den is no longer available", "", kSDKAlertTypeDevice);
  EmbeddedAlert* words = waitForAlert(*controller);
  ASSERT_NE(words, nullptr);

  raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure,
                CRVNAlertSubject::lostDevice("uuid-den"));
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() != words; }));
  EXPECT_EQ(alertText(controller->currentAlert(), "alertInformativeText"), QString::fromLatin1(kAdvice));
}

// Two TVs lost one after the other are both told: the later alert replaces
// the earlier, which comes back when the later TV is back first; each alert
// goes when its TV is back (the Cast TV plays again, the other is listed
// again).
TEST_F(DeviceLossAlerts, EachLostTVIsToldAndEachAlertGoesWhenItsTVIsBack) {
  auto den = makeDevice("Den", "uuid-den");
  auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  struct Case {
    const char* backFirst;
    const char* shownAfterIt;  // null: no alert
  };
  for (const Case& step :
       {Case{"Den", "Kitchen is no longer available"}, Case{"Kitchen", "Den is no longer available"}}) {
    SCOPED_TRACE(step.backFirst);
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure,
                  CRVNAlertSubject::lostDevice("uuid-den", "Den"));
    ASSERT_TRUE(processEventsUntil([&] {
      return alertText(controller->currentAlert(), "alertMessage") ==
             QStringLiteral("Den is no longer available");
    }));
    raiseSDKAlert("Kitchen is no longer available", "", kSDKAlertTypeDevice,
                  CRVNAlertSubject::lostDevice("uuid-kitchen", "Kitchen"));
    ASSERT_TRUE(processEventsUntil([&] {
      return alertText(controller->currentAlert(), "alertMessage") ==
             QStringLiteral("Kitchen is no longer available");
    }));
    auto denIsBack = [] { tellDeviceAnswersAgain(CRVNAlertSubject::lostDevice("uuid-den", "Den")); };
    auto kitchenIsBack = [&] { devices->announce({den, kitchen}); };
    const bool denFirst = std::string(step.backFirst) == "Den";
    denFirst ? denIsBack() : kitchenIsBack();
    ASSERT_TRUE(processEventsUntil([&] {
      return alertText(controller->currentAlert(), "alertMessage") == QString::fromLatin1(step.shownAfterIt);
    }));
    denFirst ? kitchenIsBack() : denIsBack();
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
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
// description still answered): its alert goes when the device layer says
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
    EmbeddedAlert* alert = waitForAlert(*controller);
    ASSERT_NE(alert, nullptr);
    tellDeviceAnswersAgain(c.answering);
    if (c.goes) {
      EXPECT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    } else {
      settle();
      EXPECT_EQ(controller->currentAlert(), alert);
      tellDeviceAnswersAgain(c.lost);
      EXPECT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    }
    engine->setState(MirroringEngineState::idle);
    devices->setCurrentDevice(nullptr);
  }
}

// The Cast sender lost the TV during a play and connects to it again: its
// alert stays whatever the lists do (another receiver announced while the TV
// is still listed, the TV leaving the lists and listed again), and goes when
// the play runs again on the TV, or when the sender's word that it gave up
// takes its place. A play that ends otherwise (a stop, the TV leaving the
// lists during a mirroring) leaves the alert to say why, until the TV is back.
TEST_F(DeviceLossAlerts, ALostCastTVsAlertStaysUntilItsPlayRunsAgainOrEnds) {
  const auto lostDen = CRVNAlertSubject::lostDevice("uuid-den", "Den", "10.0.0.5");
  auto den = makeDevice("Den", "uuid-den");
  den->setHost("10.0.0.5");
  auto kitchen = makeDevice("Kitchen", "uuid-kitchen");
  kitchen->setHost("10.0.0.6");
  struct Case {
    const char* what;
    std::function<void()> happens;
    const char* shownAfterIt;  // the alert's title then; null: no alert, the TVs' view
  };
  CRVNAlertSubject givenUp = lostDen;
  givenUp.kind = CRVNAlertSubject::Kind::general;
  const Case cases[] = {
      {"another receiver is announced",
       [&] {
         devices->announce({den, kitchen});
       },
       "Den is no longer available"},
      {"the TV leaves the lists and is listed again",
       [&] {
         devices->announce({kitchen});
         settle();
         devices->announce({kitchen, den});
       },
       "Den is no longer available"},
      {"the TV plays again", [&] { tellDeviceAnswersAgain(lostDen); }, nullptr},
      {"the play ends", [&] { engine->setState(MirroringEngineState::idle); }, "Den is no longer available"},
      {"the sender gives up",
       [&] {
         raiseSDKAlert("Den stopped mirroring", "The TV could not be reached again.",
                       kSDKAlertTypePlaybackFailure, givenUp);
       },
       "Den stopped mirroring"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    withCurrentDevice(den);
    engine->setState(MirroringEngineState::mirroring);
    raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure, lostDen);
    ASSERT_NE(waitForAlert(*controller), nullptr);
    c.happens();
    if (c.shownAfterIt) {
      ASSERT_TRUE(processEventsUntil([&] {
        return alertText(controller->currentAlert(), "alertMessage") == QString::fromLatin1(c.shownAfterIt);
      }));
      settle();
      EXPECT_EQ(alertText(controller->currentAlert(), "alertMessage"), QString::fromLatin1(c.shownAfterIt));
      EXPECT_EQ(controller->currentSubview(), controller->currentAlert());
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
      EXPECT_EQ(controller->currentSubview(), controller->mainContentSubview());
    }
    // Over, whichever way: a new loss of the TV is told again.
    engine->setState(MirroringEngineState::idle);
    tellDeviceAnswersAgain(lostDen);
    if (controller->currentAlert())
      click(byAccessibleName<QPushButton>(controller->currentAlert(), QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
}

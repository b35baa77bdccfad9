// The device layer's alerts about a TV that went away, as the popover shows them.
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
// failed playback that follow the same loss add none; the alert goes when a
// device of the lost TV's uuid is listed again, not when another device of
// the same name is. The loss is known by its data, whatever the words.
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
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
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

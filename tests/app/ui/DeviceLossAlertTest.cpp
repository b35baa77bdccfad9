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
// failed playback that follow the same loss add none; the alert goes when the
// TV is listed again.
TEST_F(DeviceLossAlerts, ALostTVIsToldOnceWhileSomethingPlaysAndUntilItComesBack) {
  auto den = makeDevice("Den", "uuid-den");
  withCurrentDevice(den);
  raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure);
  settle();
  EXPECT_EQ(controller->currentAlert(), nullptr);

  engine->setState(MirroringEngineState::mirroring);
  raiseSDKAlert("Den is no longer available", kAdvice, kSDKAlertTypePlaybackFailure);
  EmbeddedAlert* alert = waitForAlert(*controller);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alertText(alert, "alertMessage"), QStringLiteral("Den is no longer available"));
  EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromLatin1(kAdvice));

  devices->announce({});
  raiseSDKAlert("Selected Media Renderer is no longer available.", "", kSDKAlertTypeDevice);
  NotificationCenter::defaultCenter().post(
      Notification(MirroringEngineErrorNotification,
                   Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::tvDataRequestsStopped)}}));
  settle();
  EXPECT_EQ(controller->currentAlert(), alert);

  devices->announce({den});
  ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
}

// The alert of a mirroring or a file that stopped because this computer lost
// its network.
#include "app/engine/MirroringEngineState.h"
#include "app/ui/UiTexts.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

class NetworkLossAlerts : public WindowsTest {
 protected:
  // The device layer's network service tells that the local network is gone
  // (this test's network service never found one).
  static void networkGoes() {
    ASSERT_FALSE(CRVNNetworking::instance().wifiAvailable());
    std::thread([] {
      NotificationCenter::defaultCenter().post(
          Notification(CRVNNetworkingWiFiAvailabilityChangedNotification));
    }).join();
  }
  static void settleEvents() {
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
  }
  // A new popover and fakes, for the next case.
  void startAgain() {
    TearDown();
    engine = std::make_shared<FakeEngine>();
    devices = std::make_shared<FakeDevices>();
    media = std::make_shared<FakeMedia>();
    SetUp();
  }
};

// The network goes while a mirroring or a file plays: the device layer drops
// the TVs and what played stops, before or after the network's loss is
// reported; either way one alert says that it stopped because this computer
// lost its network, naming the TV, and stays until the user closes it.
TEST_F(NetworkLossAlerts, WhatStoppedWithTheComputersNetworkIsTold) {
  struct Case {
    const char* what;
    bool file;
    bool stoppedFirst;  // the play ended before the network's loss was reported
  };
  const Case cases[] = {
      {"mirroring, loss reported first", false, false},
      {"mirroring, stopped first", false, true},
      {"file, stopped first", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      ASSERT_NO_FATAL_FAILURE(startAgain());
    }
    if (c.file) {
      ASSERT_NE(playAClipOnDen(), nullptr);
    } else {
      useFakeClock();
      withCurrentDevice(makeDevice("Den", "uuid-den"));
      engine->setState(MirroringEngineState::mirroring);
      settleEvents();
    }
    // The device layer drops every TV.
    devices->announce({});
    devices->makeCurrent(nullptr);
    auto stop = [&] {
      engine->setState(MirroringEngineState::idle);
      media->reportAgain(CRVNDeviceTransportState::Stopped);
      settleEvents();
    };
    if (c.stoppedFirst) stop();
    clock->advance(seconds(1));
    networkGoes();
    if (!c.stoppedFirst) stop();
    const char* title =
        c.file ? texts::kFileStoppedNetworkLostTitle : texts::kMirroringStoppedNetworkLostTitle;
    ASSERT_TRUE(processEventsUntil(
        [&] { return alertText(controller->currentAlert(), "alertMessage") == QString::fromUtf8(title); }));
    EmbeddedAlert* alert = controller->currentAlert();
    const char* text = c.file ? texts::kFileStoppedNetworkLostText : texts::kMirroringStoppedNetworkLostText;
    EXPECT_EQ(alertText(alert, "alertInformativeText"), QString::fromUtf8(text).arg(QStringLiteral("Den")));
    // The loss reported again changes nothing.
    networkGoes();
    controller->refreshAppStatus();
    settleEvents();
    EXPECT_EQ(controller->currentAlert(), alert);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
  }
}

// Nothing played, or the play had ended well before: the network's loss is
// no alert (the TV list's help tells that no TV can be found).
TEST_F(NetworkLossAlerts, ANetworkLossWhileNothingPlaysIsNoAlert) {
  networkGoes();
  settleEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);

  ASSERT_NO_FATAL_FAILURE(startAgain());
  useFakeClock();
  withCurrentDevice(makeDevice("Den", "uuid-den"));
  engine->setState(MirroringEngineState::mirroring);
  settleEvents();
  engine->setState(MirroringEngineState::idle);
  settleEvents();
  clock->advance(seconds(60));
  networkGoes();
  settleEvents();
  EXPECT_EQ(controller->currentAlert(), nullptr);
}

// The alert of a mirroring or a file that stopped because this computer lost
// its network.
#include "app/engine/MirroringEngineState.h"
#include "app/engine/MirroringErrorCode.h"
#include "app/ui/UiTexts.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "tests/app/ui/ShownAlerts.h"
#include "tests/app/ui/WindowsTestFixture.h"

using namespace crvn;
using namespace crvn::test;

namespace {

const QString kNetworkMirroringStoppedTitle = QString::fromUtf8(texts::kMirroringStoppedNetworkLostTitle);
const QString kNetworkMarkerTitle = QString::fromUtf8(texts::kMirroredWindowNotShownMessage);

}  // namespace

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
  // The network is back, as the notice hears it on the main queue.
  void networkComesBack() { controller->networkLossNotice().networkIsAvailable(true); }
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
  // The TV "Den" is listed and current (again), and a mirroring to it runs.
  void mirrorToDen() {
    auto den = makeDevice("Den", "uuid-den");
    devices->announce({den});
    devices->makeCurrent(den);
    engine->setState(MirroringEngineState::mirroring);
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller->appStatusField()->text() != QStringLiteral("Currently idle"); }));
  }
  void mirroringEnds() {
    engine->setState(MirroringEngineState::idle);
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller->appStatusField()->text() == QStringLiteral("Currently idle"); }));
  }
  // The device layer drops every TV, and the mirroring ends.
  void tvsDroppedAndMirroringEnds() {
    devices->announce({});
    devices->makeCurrent(nullptr);
    mirroringEnds();
  }
  // An alert that comes the way the notice's alerts come (heard on the main
  // queue, then shown from it), after whatever the steps before could have
  // shown; answers once it is shown.
  static void markerAlert(const ShownAlerts& shown) {
    const qsizetype before = shown.titles().size();
    std::thread([] {
      NotificationCenter::defaultCenter().post(
          Notification(MirroringEngineErrorNotification,
                       Dict{{kMirroringErrorCodeKey, int(MirroringErrorCode::capturedWindowClosed)}}));
    }).join();
    ASSERT_TRUE(processEventsUntil([&] { return shown.titles().size() > before; }));
    EXPECT_EQ(shown.titles().back(), kNetworkMarkerTitle);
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
    ShownAlerts shown(*controller);
    ASSERT_TRUE(shown.watching());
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
    // The loss reported again adds no alert.
    networkGoes();
    controller->refreshAppStatus();
    settleEvents();
    EXPECT_EQ(controller->currentAlert(), alert);
    click(byAccessibleName<QPushButton>(alert, QStringLiteral("OK")));
    ASSERT_TRUE(processEventsUntil([&] { return controller->currentAlert() == nullptr; }));
    ASSERT_NO_FATAL_FAILURE(markerAlert(shown));
    EXPECT_EQ(shown.titles(), (QStringList{QString::fromUtf8(title), kNetworkMarkerTitle})) << shown.text();
  }
}

// The network's loss is no alert when nothing ended with it: nothing played,
// the play ended past the 3 s before its loss was reported, or the play ended
// with its TV still there (the user's stop), whose end the network's loss
// 2 s later did not cause. An alert that comes the notice's way after the
// loss is the only one.
TEST_F(NetworkLossAlerts, ANetworkLossThatEndedNothingIsNoAlert) {
  struct Case {
    const char* what;
    bool played;
    bool tvDropped;      // the device layer dropped the TV as the play ended
    double endedBefore;  // seconds before the loss is reported
  };
  const Case cases[] = {
      {"nothing played", false, false, 0},
      {"the play ended with its TV dropped a minute before", true, true, 60},
      {"the play ended with its TV dropped just over 3 s before", true, true, 3.5},
      {"the user stopped the play 2 s before", true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (&c != cases) {
      ASSERT_NO_FATAL_FAILURE(startAgain());
    }
    useFakeClock();
    ShownAlerts shown(*controller);
    ASSERT_TRUE(shown.watching());
    if (c.played) {
      ASSERT_NO_FATAL_FAILURE(mirrorToDen());
      if (c.tvDropped) {
        ASSERT_NO_FATAL_FAILURE(tvsDroppedAndMirroringEnds());
      } else {
        ASSERT_NO_FATAL_FAILURE(mirroringEnds());
      }
      clock->advance(seconds(c.endedBefore));
    }
    networkGoes();
    ASSERT_NO_FATAL_FAILURE(markerAlert(shown));
    EXPECT_EQ(shown.titles(), QStringList{kNetworkMarkerTitle}) << shown.text();
  }
}

// The link goes down, up and down again within 3 s: the play that ended
// with it, before the first loss was reported or while the network was
// gone, is told once.
TEST_F(NetworkLossAlerts, APlayEndedWithTheNetworkIsToldOnceThoughTheLinkFlaps) {
  for (const bool endedFirst : {true, false}) {
    SCOPED_TRACE(endedFirst ? "ended before the loss was reported" : "ended while the network was gone");
    if (!endedFirst) {
      ASSERT_NO_FATAL_FAILURE(startAgain());
    }
    useFakeClock();
    ShownAlerts shown(*controller);
    ASSERT_TRUE(shown.watching());
    ASSERT_NO_FATAL_FAILURE(mirrorToDen());
    if (endedFirst) {
      ASSERT_NO_FATAL_FAILURE(tvsDroppedAndMirroringEnds());
    }
    clock->advance(seconds(1));
    networkGoes();
    if (!endedFirst) {
      ASSERT_NO_FATAL_FAILURE(tvsDroppedAndMirroringEnds());
    }
    ASSERT_TRUE(processEventsUntil([&] { return shown.titles().size() == 1; }));
    clock->advance(seconds(1));
    networkComesBack();
    clock->advance(seconds(1));
    networkGoes();
    ASSERT_NO_FATAL_FAILURE(markerAlert(shown));
    EXPECT_EQ(shown.titles(), (QStringList{kNetworkMirroringStoppedTitle, kNetworkMarkerTitle}))
        << shown.text();
  }
}

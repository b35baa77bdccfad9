// A receiver that goes offline while its description is being fetched never
// reaches the renderer registry.
#include <gtest/gtest.h>

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

TEST(ChromecastControllerDeviceListPeer, AReceiverGoneDuringItsDescriptionFetchIsNeverRegistered) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV"});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;  // registry calls wait on the main queue until drained
  size_t added = 0, removed = 0;
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->setRendererRegistry(
      {.addMediaRenderer = [&](std::shared_ptr<CRVNRendererDevice>) { ++added; },
       .removeDeviceWithUUID = [&](const std::string&, const std::string&) { ++removed; }});
  controller->scanChromecastDevices();
  auto record = std::make_shared<OCDevice>("127.0.0.1", 8009);
  record->friendlyName = "Chromecast-den";
  controller->receivers()->deviceDidComeOnline(record);
  loop.runUntilIdle();  // the fetch begins on the main queue
  auto gone = std::make_shared<OCDevice>("", 0);
  gone->friendlyName = "Chromecast-den";
  controller->receivers()->deviceDidGoOffline(gone);  // the fetch is still under way
  // The fetch ends (the stand-in served the description) and its registration
  // waits on the main queue: the removal of a device never listed posted nothing.
  ASSERT_TRUE(peer.waitFor([](const Value& event) { return event["event"].stringOr("") == "http"; }));
  for (int i = 0; i < 1000 && loop.queue().pendingCount() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(loop.queue().pendingCount(), 1u);
  loop.runUntilIdle();
  EXPECT_EQ(added, 0u);
  EXPECT_TRUE(controller->devices().empty());
  controller->stopScanningChromecastDevices();
}

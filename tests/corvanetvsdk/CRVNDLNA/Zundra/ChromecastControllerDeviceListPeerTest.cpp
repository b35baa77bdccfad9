// Receivers that leave while their description is being fetched. Any host
// can send a receiver's goodbye: one still to be described leaves only if its
// address does not answer, and one that answers reaches the renderer
// registry. A receiver taken off the list by a new search during its fetch
// never reaches it.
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

TEST(ChromecastControllerDeviceListPeer, AReceiverLeavesDuringItsDescriptionFetchOnlyIfItsAddressIsSilent) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV"});
  ASSERT_TRUE(peer.ready());
  struct Case {
    const char* what;
    const char* address;  // the stand-in answers at 127.0.0.1 alone
    bool reload;          // else a goodbye comes
    bool registered;
  };
  const Case cases[] = {
      // First: a receiver described in a case before it may still be probed
      // by its heartbeat as it runs.
      {"a goodbye of a receiver whose address is silent", "127.0.0.9", false, false},
      // Next, as the stand-in's first request is its fetch.
      {"a new search", "127.0.0.1", true, false},
      {"a goodbye of a receiver that answers", "127.0.0.1", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crvn::test::TempHome home;
    crvn::test::FakeMainLoop loop;  // registry calls wait on the main queue until drained
    size_t added = 0, removed = 0;
    auto controller = ChromecastController::create(mainQueuePtr());
    controller->setIsLocalAddress([](const std::string&) { return true; });
    controller->setRendererRegistry(
        {.addMediaRenderer = [&](std::shared_ptr<CRVNRendererDevice>) { ++added; },
         .removeDeviceWithUUID = [&](const std::string&, const std::string&) { ++removed; }});
    controller->scanChromecastDevices();
    auto record = std::make_shared<OCDevice>(c.address, 8009);
    record->friendlyName = "Chromecast-den";
    controller->receivers()->deviceDidComeOnline(record);
    const size_t served = peer.events("http").size();
    loop.runUntilIdle();  // the fetch begins on the main queue
    if (c.reload) {
      controller->reloadChromecastDevice();
    } else {
      auto gone = std::make_shared<OCDevice>("", 0);
      gone->friendlyName = "Chromecast-den";
      controller->receivers()->deviceDidGoOffline(gone);  // the fetch is still under way
    }
    // The fetch ends, answered or refused, and what follows it runs on the main queue.
    if (c.reload) {
      ASSERT_TRUE(peer.waitFor([](const Value& event) { return event["event"].stringOr("") == "http"; }));
      for (int i = 0; i < 1000 && loop.queue().pendingCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      for (int i = 0; i < 1000 && (c.registered ? added == 0 : !controller->devices().empty()); ++i) {
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    loop.runUntilIdle();
    EXPECT_EQ(added, c.registered ? 1u : 0u);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(controller->devices().size(), c.registered ? 1u : 0u);
    if (!c.reload) {
      EXPECT_EQ(peer.events("http").size() > served, c.address == std::string("127.0.0.1"));
    }
    controller->stopScanningChromecastDevices();
    loop.runUntilIdle();
  }
}

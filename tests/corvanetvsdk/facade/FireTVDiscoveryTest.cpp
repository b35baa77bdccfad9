#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/tvapps/FireTVFinder.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/StandInPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

// With the Fire TV family on, a Fire TV's DIAL device found over SSDP goes
// to the Fire TV registry with its Application-URL, not to the DIAL finder.
TEST(FireTVDiscoveryTest, AFireTVsDialDeviceGoesToTheFireTVRegistry) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto dial =
      test::StandInPeer::start("tests/peers/dial/dial_standin.py", 8009, {"com.corvanetv.receiver"}, &why);
  if (!dial) GTEST_SKIP() << why;
  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  CRVNDeviceLayerWiring::install(media.path());
  auto features = std::make_unique<test::SwitchableFeatures>();
  features->fireTV = true;
  CorvaneTV::startWithDelegate(&host, std::move(features));
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  auto finder = FireTVFinder::onlyInstance();
  ASSERT_TRUE(runUntil([&] { return finder->deviceWithFriendlyName("Test Fire TV") != nullptr; }, 30s))
      << dial->log();
  auto device = finder->deviceWithFriendlyName("Test Fire TV");
  EXPECT_EQ(device->alias(), "FIRETVDIAL");
  EXPECT_EQ(device->appUrl(), "http://10.77.0.2:8009/apps/");
  EXPECT_TRUE(finder->isFireTVDialDeviceUUID("a5c2f0d4-0000-4e0e-8f0e-0123456789ab"));
  EXPECT_FALSE(DialFinder::onlyInstance()->deviceWithUUID("a5c2f0d4-0000-4e0e-8f0e-0123456789ab"));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

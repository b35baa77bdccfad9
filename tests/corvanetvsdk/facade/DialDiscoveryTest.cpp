#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/DialFinder.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/StandInPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDialStandIn = "tests/peers/dial/dial_standin.py";
constexpr const char* kDialUUID = "a5c2f0d4-0000-4e0e-8f0e-0123456789ab";

// The device layer started with the Fire TV family off, so that a DIAL
// device goes to the DIAL finder.
class DialDiscoveryTest : public ::testing::Test {
 protected:
  void startWith(const std::vector<std::string>& flags) {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    test::prepareWiredDeviceLayer();
    std::string why;
    std::vector<std::string> arguments = {"com.corvanetv.receiver"};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    dial = test::StandInPeer::start(kDialStandIn, 8009, arguments, &why);
    if (!dial) GTEST_SKIP() << why;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
    CRVNDeviceLayerWiring::install(media.path());
    CorvaneTV::startWithDelegate(&host, std::make_unique<test::SwitchableFeatures>());
  }

  void TearDown() override {
    if (dial) test::endWiredDeviceLayer(loop);
  }

  bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  std::unique_ptr<test::StandInPeer> dial;
};

}  // namespace

// A Fire TV's DIAL device is found over SSDP, takes the Application-URL of
// its description answer and is active; when it stops announcing itself it
// leaves the finder's list.
TEST_F(DialDiscoveryTest, AFireTVsDialDeviceIsFoundAndLeavesWhenItStopsAnswering) {
  startWith({"--max-age", "60"});
  if (IsSkipped()) return;
  auto finder = DialFinder::onlyInstance();
  // The finder lists the device first and marks it active just after, on the
  // same thread: wait for both.
  ASSERT_TRUE(runUntil([&] {
    auto listed = finder->deviceWithUUID(kDialUUID);
    return listed && listed->isActiveDialDevice();
  })) << dial->log();
  auto device = finder->deviceWithUUID(kDialUUID);
  EXPECT_EQ(device->alias(), "FIRETVDIAL");
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(device->appUrl(), "http://10.77.0.2:8009/apps/");
  EXPECT_EQ(device->url(), "http://10.77.0.2:8009/dd.xml");

  dial->stop();
  loop.advance(70s);
  EXPECT_TRUE(runUntil([&] { return finder->deviceWithUUID(kDialUUID) == nullptr; }, 10s));
}

// An Application-URL on another host than the device's is not used.
TEST_F(DialDiscoveryTest, AnApplicationURLOnAnotherHostIsRefused) {
  startWith({"--foreign-app-url"});
  if (IsSkipped()) return;
  auto finder = DialFinder::onlyInstance();
  ASSERT_TRUE(runUntil([&] { return finder->deviceWithUUID(kDialUUID) != nullptr; })) << dial->log();
  auto device = finder->deviceWithUUID(kDialUUID);
  EXPECT_EQ(device->appUrl(), "");
  EXPECT_EQ(device->applicationURL(), std::nullopt);
}

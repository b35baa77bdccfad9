#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/StandInPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kRokuUUID = "roku:ecp:P0CRVN000001";

bool hasCommand(const test::StandInPeer& roku, const std::string& text) {
  for (const Value& event : roku.eventsOf("command"))
    if (event["text"].stringOr("") == text) return true;
  return false;
}

}  // namespace

// The whole road of mirroring to a Roku player: the stand-in is found over
// SSDP, its channel is found installed and it is listed; mirroring launches
// the channel with the stream's URL; pause, seek and stop reach it over the
// command channel, and its status lines become the facade's state and position.
TEST(RokuFacadeTest, MirroringToARokuPlayerThroughTheFacade) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto roku = test::StandInPeer::start("tests/peers/roku/roku_standin.py", 8060, {"731402"}, &why);
  if (!roku) GTEST_SKIP() << why;
  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);

  CRVNDeviceLayerWiring::install(media.path());
  auto features = std::make_unique<test::SwitchableFeatures>();
  features->roku = true;
  CorvaneTV::startWithDelegate(&host, std::move(features));
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    return test::runInRealTimeUntil(loop, condition, limit);
  };
  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(runUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(kRokuUUID);
        return device != nullptr;
      },
      30s))
      << roku->log();
  EXPECT_EQ(device->friendlyName(), "Test Roku");
  EXPECT_EQ(device->alias(), "ROKU");
  EXPECT_EQ(device->mrType(), CRVNRendererType::Roku);
  EXPECT_TRUE(device->isActive());

  CorvaneTV_DevicesAndMedia::playMediaFromExtension("mirror://RizEvuzed", device, false);
  ASSERT_TRUE(runUntil([&] { return !roku->eventsOf("launch").empty(); }, 30s)) << roku->log();
  const Value launch = roku->eventsOf("launch").front();
  EXPECT_EQ(launch["app"].stringOr(""), "dev");
  EXPECT_EQ(launch["streamformat"].stringOr(""), "ts");
  EXPECT_NE(launch["url"].stringOr("").find("/mirror/"), std::string::npos) << launch["url"].stringOr("");
  EXPECT_EQ(launch["url"].stringOr("").rfind("http://10.77.0.1:", 0), 0u) << launch["url"].stringOr("");
  ASSERT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 30s));
  EXPECT_DOUBLE_EQ(facade.duration(), 120);

  CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(device);
  EXPECT_TRUE(runUntil([&] { return hasCommand(*roku, "action/pause"); }, 20s));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Paused; }, 20s));

  CorvaneTV_DevicesAndMedia::seekMedia("mirror://RizEvuzed", device, 75.6);
  EXPECT_TRUE(runUntil([&] { return hasCommand(*roku, "action/seek 75"); }, 20s));
  EXPECT_TRUE(runUntil([&] { return std::fabs(facade.trackPosition() - 75) < 0.01; }, 20s))
      << facade.trackPosition();

  CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device);
  EXPECT_TRUE(runUntil([&] { return hasCommand(*roku, "action/stop"); }, 20s));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

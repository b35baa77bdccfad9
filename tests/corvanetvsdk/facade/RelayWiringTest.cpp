// The relay client as the device layer runs it: made by the service manager,
// its player listed in the renderer registry, played through the relay
// finder the renderer engine uses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/RelayServicePeer.h"

namespace crvn::test {
namespace {

class RelayWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = RelayServicePeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    prepareWiredDeviceLayer();
    lan = std::make_unique<VethPair>("crvn0", "crvn0p", "10.77.0.1/24", "10.77.0.2");
    ASSERT_TRUE(lan->ok());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
    peer = std::make_unique<RelayServicePeer>(
        Dict{{"friendlyName", "Relay TV"}, {"manufacturer", "Maker"}, {"uuid", "relay-wired"}});
    ASSERT_TRUE(peer->ready());
    UserDefaults::standard().set(CRVNSettings::kRelayServiceHostKey, peer->hostAndPort());
    UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, peer->caFile());
    CRVNDeviceLayerWiring::install(media.path());
    CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
    CorvaneTV_DevicesAndMedia::sharedInstance();
    loop.runUntilIdle();
  }
  void TearDown() override {
    if (lan) endWiredDeviceLayer(loop);
  }
  bool runUntil(const std::function<bool()>& condition) {
    for (int round = 0; round < 2000; ++round) {
      loop.runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static std::shared_ptr<CRVNRendererDevice> listed(const std::string& uuid) {
    for (const auto& device : CRVNServiceManager::defaultManager().mediaControllerWrapper()->rendererDevices())
      if (device->uuid() == uuid) return device;
    return nullptr;
  }

  CallLog log;
  AlertHost host{log};
  TempHome home;
  TempDir media;
  FakeMainLoop loop;
  std::unique_ptr<VethPair> lan;
  std::unique_ptr<RelayServicePeer> peer;
};

TEST_F(RelayWiringTest, ARelayPlayerIsListedAndPlaysThroughTheRelayFinder) {
  CorvaneTV::connectToRAZSession("session-9");
  auto connect = peer->waitFor(relayEvent("connect"));
  ASSERT_TRUE(connect);
  EXPECT_EQ((*connect)["session"].stringOr(""), "session-9");
  ASSERT_TRUE(runUntil([] { return listed("relay-wired") != nullptr; }));
  auto device = listed("relay-wired");
  EXPECT_EQ(device->friendlyName(), "Relay TV");
  EXPECT_EQ(device->mrType(), CRVNRendererType::RAZ);
  CRVNNeighbours::relayFinder()->playMedia("mirror://RizEvuzed", "video/mp2t", device);
  EXPECT_TRUE(peer->waitFor([](const Value& e) {
    return e["event"].stringOr("") == "send" && e["content"].stringOr("") == "PLAY";
  }));
  CRVNNeighbours::relayFinder()->stopMediaOnDevice(device);
  EXPECT_TRUE(peer->waitFor([](const Value& e) {
    return e["event"].stringOr("") == "send" && e["content"].stringOr("") == "STOP";
  }));
  // A full refresh lists it again.
  CRVNServiceManager::defaultManager().mediaControllerWrapper()->removePlatinumRendererDevicesAndReload(false);
  EXPECT_TRUE(runUntil([] { return listed("relay-wired") != nullptr; }));
}

// The windows' pause and seek reach a relay player through the registry's
// renderer, and the player's reports become the facade's state.
TEST_F(RelayWiringTest, PauseResumeAndSeekFromTheFacadeReachTheRelayPlayer) {
  CorvaneTV::connectToRAZSession("session-9");
  ASSERT_TRUE(runUntil([] { return listed("relay-wired") != nullptr; }));
  auto device = listed("relay-wired");
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto sent = [this](const std::string& command) {
    return peer->waitFor([command](const Value& e) {
      return e["event"].stringOr("") == "send" && e["content"].stringOr("") == command;
    });
  };
  CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(device);
  EXPECT_TRUE(sent("PAUSE"));
  ASSERT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Paused; }));
  CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(device);
  EXPECT_TRUE(sent("RESUME"));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }));
  CorvaneTV_DevicesAndMedia::seekMedia("mirror://RizEvuzed", device, 75.6);
  EXPECT_TRUE(sent("SEEK_75"));
}

}  // namespace
}  // namespace crvn::test

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSDevice.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSFinder.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/SamsungTVPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

using test::SamsungTVPeer;

// The engine's side of the live transport stream: 188-byte packets, ten a pull.
class LiveStreamHost final : public CorvaneTVDelegate {
 public:
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readDataOfLength || member == CorvaneTVDelegateMember::isIdle ||
           member == CorvaneTVDelegateMember::resetStream;
  }
  void readDataOfLength(uint64_t, DataCompletion completion) override {
    Data data;
    for (int i = 0; i < 10; ++i) {
      Data packet(188, 0xFF);
      packet[0] = 0x47;
      data.insert(data.end(), packet.begin(), packet.end());
    }
    completion(std::move(data), false);
  }
};

}  // namespace

// Mirroring to a Samsung television with the Samsung family switched on: the
// stand-in is found by the UPnP search and wrapped as a Samsung device; its
// receiver application is looked for, installed from the store and launched;
// it connects back, loads the mirror stream and plays; pause, seek and stop
// reach it, and its reports become the facade's state.
TEST(SamsungFacadeTest, MirroringToASamsungTelevisionThroughTheFacade) {
  if (auto reason = SamsungTVPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto tv = SamsungTVPeer::start({.installed = false, .renderer = true}, &why);
  ASSERT_TRUE(tv) << why;
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  LiveStreamHost host;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  const std::string services = std::string("http://") + SamsungTVPeer::kAddress + ":8001";
  UserDefaults::standard().set(CRVNSettings::kSamsungSupportListHostKey, services);
  UserDefaults::standard().set(CRVNSettings::kNativeConnectHostKey, services);

  CRVNDeviceLayerWiring::install(media.path());
  auto features = std::make_unique<test::SwitchableFeatures>();
  features->samsung = true;
  features->samsungID = SamsungTVPeer::kAppId;
  features->samsungStoreID = SamsungTVPeer::kStoreId;
  CorvaneTV::startWithDelegate(&host, std::move(features));
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    return test::runInRealTimeUntil(loop, condition, limit);
  };
  auto instructed = [&](const std::string& name) {
    return runUntil(
        [&] {
          const auto names = tv->instructions();
          return std::find(names.begin(), names.end(), name) != names.end();
        },
        20s);
  };

  // The search may answer before the support list is in: a refresh lists the television again.
  ASSERT_TRUE(runUntil(
      [] {
        auto list = SAMSUNGWSFinder::onlyInstance()->samsungNativeAppSupportList();
        return list && !list->empty();
      },
      30s));
  CorvaneTV::reloadDevices();
  std::shared_ptr<SAMSUNGWSDevice> television;
  ASSERT_TRUE(runUntil(
      [&] {
        television = std::dynamic_pointer_cast<SAMSUNGWSDevice>(
            CorvaneTV_DevicesAndMedia::rendererByUUID(SamsungTVPeer::kRendererUUID));
        return television != nullptr;
      },
      30s));
  EXPECT_EQ(television->alias(), "SamsungTV");
  EXPECT_EQ(television->mrType(), CRVNRendererType::DLNA);
  EXPECT_FALSE(television->isActive());

  // Looked for: not installed. Installed from the store page, found on a poll.
  std::atomic<int> answers{0};
  std::atomic<bool> installed{true};
  television->isNativePlayerInstalled([&](bool found) {
    installed = found;
    ++answers;
  });
  ASSERT_TRUE(runUntil([&] { return answers == 1; }, 10s));
  EXPECT_FALSE(installed);
  CorvaneTV_DevicesAndMedia::installSamsungNativeAppOnDevice(SamsungTVPeer::kAddress);
  ASSERT_TRUE(runUntil(
      [&] { return tv->requested("PUT", std::string("/api/v2/applications/") + SamsungTVPeer::kStoreId); }, 10s));
  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(runUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(SamsungTVPeer::kAddress);
        return device != nullptr;
      },
      30s));
  EXPECT_EQ(device, television);
  EXPECT_EQ(device->alias(), "SamsungTVNative");
  // The television's becoming active deselects it and lists it anew on the
  // main queue: that runs first, as it would before a user's choice.
  ASSERT_TRUE(runUntil(
      [] {
        auto samsung = SAMSUNGWSFinder::onlyInstance()->deviceWithUUID(SamsungTVPeer::kAddress);
        return samsung && samsung->isActiveWSDevice();
      },
      10s));
  loop.runUntilIdle();

  // Mirroring launches the receiver application, which connects back and plays.
  CorvaneTV_DevicesAndMedia::playMediaFromExtension("mirror://RizEvuzed", device, false);
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  ASSERT_TRUE(runUntil([&] { return tv->requested("POST", std::string("/api/v2/applications/") +
                                                              SamsungTVPeer::kAppId); },
                       20s));
  ASSERT_TRUE(runUntil([&] { return !tv->events("connected").empty(); }, 20s));
  for (const Value& request : tv->events("request")) {
    if (request["path"].stringOr("") != "/write") continue;
    EXPECT_EQ(request["query"].stringOr("").rfind("?uuid=10.77.0.2&ip=10.77.0.1&port=", 0), 0u)
        << request["query"].stringOr("");
  }
  ASSERT_TRUE(instructed("LOAD"));
  const auto loads = tv->events("instruction");
  for (const Value& event : loads) {
    if (event["message"]["instruction"].stringOr("") != "LOAD") continue;
    const std::string url = event["message"]["url"].stringOr("");
    EXPECT_EQ(url.rfind("http://10.77.0.1:", 0), 0u) << url;
    EXPECT_NE(url.find("/mirror/ws/"), std::string::npos) << url;
  }
  ASSERT_TRUE(runUntil([&] { return !tv->events("fetched").empty(); }, 20s));
  EXPECT_EQ(tv->events("fetched").front()["status"].intOr(0), 200);
  ASSERT_TRUE(instructed("PLAY"));
  ASSERT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 20s));

  CorvaneTV_DevicesAndMedia::pauseMediaOnDevice(device);
  EXPECT_TRUE(instructed("PAUSE"));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Paused; }, 20s));
  CorvaneTV_DevicesAndMedia::seekMedia("mirror://RizEvuzed", device, 75.6);
  EXPECT_TRUE(instructed("SEEK"));
  EXPECT_TRUE(runUntil([&] { return std::fabs(facade.trackPosition() - 75) < 0.01; }, 20s))
      << facade.trackPosition();
  CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device);
  EXPECT_TRUE(instructed("STOP"));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

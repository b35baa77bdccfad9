// A Fire TV receiver announced by the relay service stand-in: listed by the
// Fire TV registry, told over the relay where the websocket server listens
// once it has started, registered when it connects back, and played through
// the websocket server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "corvanetvsdk/tvapps/FireTVFinder.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RAZFinder.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/tvapps/RelayTestSupport.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/RelayServicePeer.h"
#include "tests/support/TempHome.h"
#include "tests/support/WebSocketTestClient.h"

namespace crvn {
namespace {

using namespace std::chrono_literals;
using test::RelayServicePeer;

constexpr const char* kAddress = "10.77.0.1";
constexpr const char* kUUID = "ftv-relay-1";

class FireTVRelayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = RelayServicePeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    lan = std::make_unique<test::VethPair>("crvn0", "crvn0p", std::string(kAddress) + "/24", "10.77.0.2");
    ASSERT_TRUE(lan->ok());
    // The player's host is the address of a device found on the local network.
    RAZDevice::setDiscoveredHostCheck([](const std::string& host) { return host == kAddress; });
    server = WSServer::create();
    finder = FireTVFinder::create();
    finder->setServerSource([this] { return server; });
    finder->setHost({.addMediaRenderer =
                         [this](std::shared_ptr<CRVNRendererDevice> device) {
                           if (device->uuid() == kUUID) ++listed;
                         },
                     .fireTVSupport = [] { return true; }});
    server->setReceiverRegistry(WSReceiverFamily::FireTV, finder);
    peer = std::make_unique<RelayServicePeer>(Dict{{"friendlyName", "Den TV"},
                                                   {"manufacturer", "Amazon"},
                                                   {"modelName", "CorvaneTV FireTV DLNA DMR"},
                                                   {"uuid", kUUID},
                                                   {"host", kAddress}});
    ASSERT_TRUE(peer->ready());
    relay = RAZFinder::create({.serviceHost = peer->hostAndPort(), .caFile = peer->caFile()});
    relay->setRouting({.addMediaRenderer = [](std::shared_ptr<RAZDevice>) {},
                       .removeDeviceWithUUID = [](const std::string&, const std::string&) {},
                       .lgAddDeviceFromRAZ = {},
                       .fireTVAddDeviceFromRAZ =
                           [this](std::shared_ptr<RAZDevice> device) { finder->addDeviceFromRAZ(device); }});
    relay->connectToDeviceWithSessionID("session-ftv");
  }

  void TearDown() override {
    if (relay) relay->disconnectWS();
    if (relay) relay->queue()->sync([] {});
    if (server) server->stop();
    loop.runUntilIdle();
    RAZDevice::setDiscoveredHostCheck({});
  }

  // Real peers answer in real time: the fake clock follows it.
  bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::vector<Value> connectRequests() const {
    std::vector<Value> found;
    for (const Value& event : peer->events("send"))
      if (event["contenttype"].stringOr("") == "CONNECTSOCKET") found.push_back(event);
    return found;
  }

  test::FakeMainLoop loop;
  test::TempHome home;
  test::FakeStreamDelegate& streamHost = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope hostScope{&streamHost};
  std::unique_ptr<test::VethPair> lan;
  std::shared_ptr<WSServer> server;
  std::shared_ptr<FireTVFinder> finder;
  std::unique_ptr<RelayServicePeer> peer;
  std::shared_ptr<RAZFinder> relay;
  std::atomic<int> listed{0};
};

}  // namespace

TEST_F(FireTVRelayTest, TheRelayedReceiverIsToldTheServerConnectsBackAndPlays) {
  std::shared_ptr<CRVNRendererDevice> device;
  ASSERT_TRUE(runUntil([&] { return (device = finder->deviceWithUUID(kUUID)) != nullptr; }));
  EXPECT_EQ(device->alias(), "FireTVOON");
  EXPECT_EQ(device->mrType(), CRVNRendererType::DLNA);
  EXPECT_EQ(device->friendlyName(), "Den TVlocal");
  EXPECT_EQ(device->manufacturer(), "FIRETV");
  EXPECT_EQ(device->modelName(), "CorvaneTV DMR App");
  EXPECT_EQ(device->host(), "FireTVFlingNoIP");
  EXPECT_FALSE(device->isActive());
  EXPECT_EQ(listed, 0);  // registered only once its receiver connects

  // The connect request waits for the websocket server.
  EXPECT_FALSE(runUntil([&] { return !connectRequests().empty(); }, 2s));
  server->_updateServerURLWithIPAddress(std::string(kAddress));
  ASSERT_TRUE(runUntil([&] { return !connectRequests().empty(); }));
  const Value request = connectRequests().front();
  EXPECT_EQ(request["peer"].stringOr(""), "player-1");
  const auto content = parseJson(request["content"].stringOr(""));
  ASSERT_TRUE(content);
  EXPECT_EQ((*content)["ip"].stringOr(""), kAddress);
  EXPECT_EQ((*content)["port"].stringOr(""), std::to_string(server->port()));

  // The same receiver announced again is not listed twice.
  finder->addDeviceFromRAZ(relay->deviceForRemoteID("player-1"));
  EXPECT_EQ(finder->fireTVDevices().size(), 1u);

  test::WebSocketTestClient receiver;
  ASSERT_TRUE(receiver.connect(kAddress, kAddress, uint16_t(server->port())));
  ASSERT_TRUE(receiver.sendText(std::string(R"({"uuid":")") + kUUID + R"(","message":{"msg":"connected"}})"));
  ASSERT_TRUE(runUntil([&] { return listed == 1; }));
  EXPECT_TRUE(device->isActive());

  const std::string stream = std::string("http://") + kAddress + ":8080/mirror/0123";
  finder->playMedia(stream, "video/vnd.dlna.mpeg-tts", device);
  const auto instruction = receiver.readText();
  ASSERT_TRUE(instruction);
  const auto parsed = parseJson(*instruction);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["command"].stringOr(""), "PLAY");
  EXPECT_EQ((*parsed)["uri"].stringOr(""), stream);
}

}  // namespace crvn

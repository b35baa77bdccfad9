#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "corvanetvsdk/tvapps/FireTVDevice.h"
#include "corvanetvsdk/tvapps/FireTVFinder.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "tests/support/FileServer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/StandInPeer.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAppName = "com.corvanetv.receiver";
constexpr const char* kDialUUID = "a5c2f0d4-0000-4e0e-8f0e-0123456789ab";

std::shared_ptr<CRVNRendererDevice> dialRecord(const std::string& appURL) {
  auto record = std::make_shared<CRVNRendererDevice>();
  record->setLocation("http://10.77.0.2:8009/dd.xml");
  record->setUuid(kDialUUID);
  record->setFriendlyName("Test Fire TV");
  record->setManufacturer("Amazon");
  record->setModelName("AFTMM");
  record->setApplicationURL(appURL);
  return record;
}

// A Fire TV's DIAL stand-in (whose launch starts the receiver stand-in when
// asked), our websocket server on the test's end of the link, and the Fire
// TV registry wired to both.
class FireTVPeerTest : public ::testing::Test {
 protected:
  void start(bool withReceiver) {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    const char* source = getenv("CRVN_SOURCE_DIR");
    ASSERT_TRUE(source);
    std::vector<std::string> arguments = {kAppName};
    if (withReceiver)
      arguments.insert(arguments.end(), {"--receiver", "/usr/bin/python3",
                                         std::string(source) + "/tests/peers/dial/receiver_standin.py"});
    std::string why;
    dial = test::StandInPeer::start("tests/peers/dial/dial_standin.py", 8009, arguments, &why);
    if (!dial) GTEST_SKIP() << why;
    server = WSServer::create();
    server->_updateServerURLWithIPAddress(std::string(test::PeerNamespace::kLocalAddress));
    ASSERT_TRUE(runUntil([&] { return server->started(); }));
    finder = FireTVFinder::create();
    finder->setServerSource([this] { return server; });
    finder->setHost({.addMediaRenderer = [this](std::shared_ptr<CRVNRendererDevice>) { ++listed; },
                     .dialAppName = [] { return std::string(kAppName); }});
    server->setReceiverRegistry(WSReceiverFamily::FireTV, finder);
  }

  void TearDown() override {
    if (server) server->stop();
    loop.runUntilIdle();
  }

  bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  test::FakeMainLoop loop;
  test::TempHome home;
  std::unique_ptr<test::StandInPeer> dial;
  std::shared_ptr<WSServer> server;
  std::shared_ptr<FireTVFinder> finder;
  std::atomic<int> listed{0};
};

}  // namespace

// The DIAL sighting lists a Fire TV; launching its receiver goes over DIAL,
// the receiver connects back to the websocket server and says it is
// connected, takes the play instruction, fetches the stream and reports playing.
TEST_F(FireTVPeerTest, TheReceiverIsLaunchedOverDialConnectsBackAndPlays) {
  start(true);
  test::TempDir media;
  { std::ofstream(media.path() / "stream.ts") << std::string(100000, 'G'); }
  auto files = test::FileServer::start(media.path(), {.address = test::PeerNamespace::kLocalAddress, .port = 8099});
  ASSERT_TRUE(files);

  finder->addFireTVDialDevice(dialRecord("http://10.77.0.2:8009/apps/"));
  ASSERT_TRUE(runUntil([&] { return listed == 1; }));
  auto device = finder->deviceWithFriendlyName("Test Fire TV");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->alias(), "FIRETVDIAL");
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(device->uuid(), kDialUUID);
  EXPECT_EQ(device->host(), "10.77.0.2");
  EXPECT_FALSE(device->isActive());

  std::optional<bool> installed;
  device->isNativePlayerInstalled([&](bool answer) { installed = answer; });
  ASSERT_TRUE(runUntil([&] { return installed.has_value(); }));
  EXPECT_TRUE(*installed);

  std::optional<bool> launched;
  int completions = 0;
  device->launchNativePlayerIfRequired([&](bool answer) {
    launched = answer;
    ++completions;
  });
  ASSERT_TRUE(runUntil([&] { return launched.has_value(); })) << dial->log();
  EXPECT_TRUE(*launched);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(dial->eventsOf("launch").size(), 1u);
  EXPECT_FALSE(dial->eventsOf("receiver-connected").empty());
  EXPECT_TRUE(device->isActive());
  EXPECT_GE(listed, 2);

  const std::string stream = std::string("http://") + test::PeerNamespace::kLocalAddress + ":8099/stream.ts";
  finder->playMedia(stream, "video/vnd.dlna.mpeg-tts", device);
  ASSERT_TRUE(runUntil([&] { return !dial->eventsOf("receiver-playing").empty(); })) << dial->log();
  const Value playing = dial->eventsOf("receiver-playing").front();
  EXPECT_EQ(playing["uri"].stringOr(""), stream);
  EXPECT_EQ(playing["bytes"].intOr(0), 65536);
  const Value instruction = dial->eventsOf("receiver-instruction").front()["instruction"];
  EXPECT_EQ(instruction["command"].stringOr(""), "PLAY");
  files->stop();
}

// Without a receiver that comes up, the readiness wait polls the DIAL state
// at a bounded rate and gives up; the completion comes once, with NO.
TEST_F(FireTVPeerTest, TheReadinessWaitIsBounded) {
  start(false);
  finder->addFireTVDialDevice(dialRecord("http://10.77.0.2:8009/apps/"));
  auto device = finder->deviceWithFriendlyName("Test Fire TV");
  ASSERT_TRUE(device);
  std::optional<bool> launched;
  int completions = 0;
  device->launchNativePlayerIfRequired([&](bool answer) {
    launched = answer;
    ++completions;
  });
  ASSERT_TRUE(runUntil([&] { return launched.has_value(); }, 60s));
  EXPECT_FALSE(*launched);
  loop.advance(5s);
  EXPECT_EQ(completions, 1);
  // The launch's state request, then one per poll.
  EXPECT_LE(dial->eventsOf("app-state").size(), size_t(FireTVDevice::kMaxReadinessPolls + 1));
  EXPECT_DOUBLE_EQ(device->progress(), 1.0);
}

// The readiness question asks the Fire TV for the application's state and
// answers from that very answer, the first time as every time.
TEST_F(FireTVPeerTest, ReadinessIsAnsweredFromTheStateItAsksFor) {
  start(false);
  finder->addFireTVDialDevice(dialRecord("http://10.77.0.2:8009/apps/"));
  auto renderer = std::make_shared<CRVNRendererDevice>();
  renderer->setLocation("http://10.77.0.2:49152/description.xml");
  renderer->setUuid("dmr-1");
  renderer->setFriendlyName("Test Fire TV");
  renderer->setModelName(FireTVFinder::kReceiverModelName);
  auto device = std::dynamic_pointer_cast<FireTVDevice>(finder->FindNativePlayerOnDevice(renderer));
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->applicationResource());
  ASSERT_TRUE(HttpClient::perform({.method = "POST", .url = *device->applicationResource()}).ok());
  EXPECT_TRUE(device->isNativePlayerReady());
  EXPECT_EQ(dial->eventsOf("app-state").size(), 1u);
}

// An Application-URL on another host than the Fire TV's is not used: no
// DIAL request goes anywhere.
TEST_F(FireTVPeerTest, AnApplicationURLOnAnotherHostIsRefused) {
  start(false);
  finder->addFireTVDialDevice(dialRecord("http://10.77.0.9:8009/apps/"));
  auto device = finder->deviceWithFriendlyName("Test Fire TV");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->appUrl(), "");
  std::optional<bool> launched;
  device->launchNativePlayerIfRequired([&](bool answer) { launched = answer; });
  ASSERT_TRUE(runUntil([&] { return launched.has_value(); }));
  EXPECT_FALSE(*launched);
  EXPECT_TRUE(dial->eventsOf("app-state").empty());
}

TEST(FireTVFinderTest, TheReceiversRendererTakesTheDialEntrysPlace) {
  test::FakeMainLoop loop;
  auto finder = FireTVFinder::create();
  std::vector<std::string> added, removed;
  finder->setHost(
      {.addMediaRenderer = [&](std::shared_ptr<CRVNRendererDevice> d) { added.push_back(*d->uuid()); },
       .removeDeviceWithUUID = [&](const std::string& uuid, const std::string&) { removed.push_back(uuid); }});
  finder->addFireTVDialDevice(dialRecord("http://10.77.0.2:8009/apps/"));
  loop.runUntilIdle();
  EXPECT_EQ(added, (std::vector<std::string>{kDialUUID}));
  EXPECT_TRUE(finder->isFireTVDialDeviceUUID(kDialUUID));

  auto renderer = std::make_shared<CRVNRendererDevice>();
  renderer->setLocation("http://10.77.0.2:49152/description.xml");
  renderer->setUuid("dmr-1");
  renderer->setFriendlyName("Test Fire TV");
  renderer->setModelName(FireTVFinder::kReceiverModelName);
  auto listed = finder->FindNativePlayerOnDevice(renderer);
  auto fireTV = std::dynamic_pointer_cast<FireTVDevice>(listed);
  ASSERT_TRUE(fireTV);
  EXPECT_EQ(removed, (std::vector<std::string>{kDialUUID}));
  EXPECT_EQ(fireTV->uuid(), "dmr-1");
  EXPECT_EQ(fireTV->alias(), "FireTV");
  EXPECT_EQ(fireTV->mrType(), CRVNRendererType::DLNA);
  EXPECT_TRUE(fireTV->isActive());
  EXPECT_EQ(fireTV->appUrl(), "http://10.77.0.2:8009/apps/");
  EXPECT_EQ(finder->fireTVDevices().size(), 1u);

  auto other = std::make_shared<CRVNRendererDevice>();
  other->setModelName("Some Renderer");
  EXPECT_EQ(finder->FindNativePlayerOnDevice(other), other);

  // Its renderer left the registry at its host; a renderer of its uuid at another host is not it.
  finder->removeDeviceWithDLNAUUID("dmr-1", "10.77.0.9");
  EXPECT_EQ(finder->fireTVDevices().size(), 1u);
  finder->removeDeviceWithDLNAUUID("dmr-1", "10.77.0.2");
  EXPECT_TRUE(finder->fireTVDevices().empty());
}

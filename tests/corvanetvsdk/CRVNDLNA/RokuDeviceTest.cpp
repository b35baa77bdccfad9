#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/RokuDevice.h"
#include "corvanetvsdk/CRVNDLNA/RokuFinder.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusLineReader.h"
#include "corvanetvsdk/CRVNDLNA/RokuStatusMessage.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/StandInPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStoreID = "731402";
constexpr const char* kRokuStandIn = "tests/peers/roku/roku_standin.py";
constexpr const char* kRokuUUID = "roku:ecp:P0CRVN000001";

std::vector<std::string> withStoreID(std::vector<std::string> flags) {
  flags.insert(flags.begin(), kStoreID);
  return flags;
}

std::shared_ptr<CRVNRendererDevice> record(std::optional<std::string> location,
                                           std::optional<std::string> uuid,
                                           std::optional<std::string> host = std::nullopt) {
  auto device = std::make_shared<CRVNRendererDevice>();
  device->setLocation(location);
  if (host) device->setHost(host);
  device->setUuid(uuid);
  device->setFriendlyName("Living Room Roku");
  device->setManufacturer("Roku");
  return device;
}

}  // namespace

TEST(RokuStatusLineReaderTest, JoinsLinesCutInTwoAndDropsOverlongOnes) {
  RokuStatusLineReader reader;
  EXPECT_TRUE(reader.append("{\"status\":\"pla").empty());
  EXPECT_EQ(reader.append("ying\"}\n{\"a\":1}\n{\"b\""),
            (std::vector<std::string>{"{\"status\":\"playing\"}", "{\"a\":1}"}));
  EXPECT_EQ(reader.append(":2}\n"), (std::vector<std::string>{"{\"b\":2}"}));

  // A line longer than the cap is dropped whole, in whatever pieces it comes.
  const std::string longLine(RokuStatusLineReader::kMaxLineLength + 10, 'x');
  EXPECT_TRUE(reader.append(longLine.substr(0, 9000)).empty());
  EXPECT_TRUE(reader.append(longLine.substr(9000)).empty());
  EXPECT_LE(reader.bufferedBytes(), RokuStatusLineReader::kMaxLineLength);
  EXPECT_EQ(reader.append("tail\n{\"c\":3}\n"), (std::vector<std::string>{"{\"c\":3}"}));
  EXPECT_EQ(reader.droppedLines(), 1u);
}

TEST(RokuStatusMessageTest, ReadsTheFourKeys) {
  struct Case {
    const char* line;
    RokuStatusMessage::Kind kind;
    const char* status;
    double position, duration;
  };
  using K = RokuStatusMessage::Kind;
  const Case cases[] = {
      {R"({"status":"playing","session":"s","position":12.5,"duration":"120"})", K::Parsed, "playing", 12.5,
       120},
      {R"([{"status":"paused","position":"75"},{"status":"x"}])", K::Parsed, "paused", 75, 0},
      {R"({"session":"s"})", K::Parsed, nullptr, 0, 0},
      {R"({"status":"buffering","position":"abc"})", K::Parsed, "buffering", 0, 0},
      {"  {}    ", K::Skipped, nullptr, 0, 0},
      {"[1,2]  ", K::Skipped, nullptr, 0, 0},
      {"[1,2,3,4]", K::NotObject, nullptr, 0, 0},
      {"\"a text\"", K::NotObject, nullptr, 0, 0},
      {"{\"status\":", K::NotJSON, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto message = RokuStatusMessage::parse(c.line);
    EXPECT_EQ(message.kind, c.kind);
    if (c.kind != K::Parsed) continue;
    const Value* status = message.userInfo.find("status");
    EXPECT_EQ(status != nullptr, c.status != nullptr);
    if (status && c.status) {
      EXPECT_EQ(status->stringOr(""), c.status);
    }
    EXPECT_DOUBLE_EQ(message.userInfo.find("position")->doubleOr(-1), c.position);
    EXPECT_DOUBLE_EQ(message.userInfo.find("duration")->doubleOr(-1), c.duration);
  }
}

TEST(RokuDeviceTest, FindsTheChannelInTheAppList) {
  struct Case {
    const char* body;
    bool found;
    const char* appID;
  };
  const Case cases[] = {
      {"<apps>\n<app id=\"12\">Netflix</app>\n<app id=\"dev\" store=\"731402\">R</app>\n</apps>", true,
       "dev"},
      // The store id in another attribute gives that line's id.
      {"<app version=\"731402\" id=\"5555\">R</app>", true, "5555"},
      // An empty id is passed over and the search goes on.
      {"<app id=\"\" store=\"731402\">A</app>\n<app id=\"77\">731402</app>", true, "77"},
      {"<app store=\"731402\">no id</app>", false, ""},
      {"<app id=\"12\">Netflix</app>", false, ""},
      {"", false, ""},
      {"731402 id=\"unterminated", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string appID;
    EXPECT_EQ(RokuDevice::appIDFoundInData(c.body, kStoreID, appID), c.found);
    EXPECT_EQ(appID, c.appID);
  }
}

TEST(RokuDeviceTest, IsMadeFromADiscoveredRecord) {
  auto discovered = RokuDevice::create(*record("http://10.77.0.2:8060/", "roku:ecp:X1"), {}, kStoreID);
  EXPECT_EQ(discovered->url(), "http://10.77.0.2:8060/");
  EXPECT_EQ(discovered->host(), "10.77.0.2");
  EXPECT_EQ(discovered->alias(), "ROKU");
  EXPECT_EQ(discovered->uuid(), "roku:ecp:X1");
  EXPECT_EQ(discovered->mrType(), CRVNRendererType::Roku);
  EXPECT_FALSE(discovered->isActive());
  EXPECT_TRUE(discovered->supportsNativeHLS());
  EXPECT_FALSE(discovered->canControlVolume());

  auto bare = RokuDevice::create(*record(std::nullopt, std::nullopt, "10.0.0.9"), {}, kStoreID);
  EXPECT_EQ(bare->url(), "http://10.0.0.9:8060/");
  EXPECT_EQ(bare->uuid(), "10.0.0.9:731402");
}

// Launch requests need the channel's id, which only an app list gives.
TEST(RokuDeviceTest, NoLaunchWithoutTheChannelsID) {
  auto device = RokuDevice::create(*record("http://10.77.0.2:8060/", "u"), {}, kStoreID);
  EXPECT_FALSE(device->launchURLForMedia("http://10.77.0.1:8080/a.mp4", "video/mp4"));
}

class RokuPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    // The command channel's socket opens on the Roku queue's thread.
    RokuDevice::renewQueueForTesting();
  }

  void start(const std::vector<std::string>& flags) {
    std::string why;
    roku = test::StandInPeer::start(kRokuStandIn, 8060, withStoreID(flags), &why);
    if (!roku) GTEST_SKIP() << why;
    NotificationCenter::defaultCenter().addObserver(
        this, CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia, nullptr,
        [this](const Notification& n) {
          std::lock_guard lock(mutex);
          statuses.push_back(n.userInfo().find("status") ? n.userInfo().find("status")->stringOr("") : "");
        });
    finder = RokuFinder::create();
    finder->setRokuChannelID(kStoreID);
    finder->setHost({.addMediaRenderer = [this](std::shared_ptr<CRVNRendererDevice>) { ++listed; }});
  }

  void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }

  bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 20s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return statuses;
  }

  std::shared_ptr<RokuDevice> discover() {
    finder->addRokuDevice(record("http://10.77.0.2:8060/", kRokuUUID));
    if (!runUntil([&] { return listed > 0; })) return nullptr;
    return finder->deviceWithUUID(kRokuUUID);
  }

  test::FakeMainLoop loop;
  std::unique_ptr<test::StandInPeer> roku;
  std::shared_ptr<RokuFinder> finder;
  std::atomic<int> listed{0};
  std::mutex mutex;
  std::vector<std::string> statuses;
};

// Status lines longer than the cap are dropped; the lines after them still arrive.
TEST_F(RokuPeerTest, OverlongStatusLinesAreBounded) {
  start({"--long-line"});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  EXPECT_TRUE(device->isActiveRokuDevice());
  EXPECT_EQ(device->appID(), "dev");
  device->playMedia("http://10.77.0.1:8080/movie.mp4", "video/mp4");
  ASSERT_TRUE(runUntil([&] {
    auto all = seen();
    return std::count(all.begin(), all.end(), "playing") >= 3;
  })) << roku->log();
  auto all = seen();
  EXPECT_EQ(std::count(all.begin(), all.end(), "error"), 0);
  const Value launch = roku->eventsOf("launch").front();
  EXPECT_EQ(launch["streamformat"].stringOr(""), "mp4");
  EXPECT_EQ(launch["url"].stringOr(""), "http://10.77.0.1:8080/movie.mp4");
}

// An HTTP error status of the launch is a failure: no command channel is opened.
TEST_F(RokuPeerTest, ALaunchAnsweredWithAnErrorStatusOpensNoChannel) {
  start({"--error-launch"});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  device->playMedia("http://10.77.0.1:8080/live.ts", "video/vnd.dlna.mpeg-tts");
  ASSERT_TRUE(runUntil([&] { return !roku->eventsOf("launch").empty(); }));
  loop.advance(2s);
  std::this_thread::sleep_for(300ms);
  loop.advance(2s);
  EXPECT_TRUE(roku->eventsOf("channel-connected").empty());
  EXPECT_FALSE(device->isCommunicationChannelActive());
}

// Commands given in a burst are all written, in order; more than the cap
// waiting at once are refused rather than queued without end.
TEST_F(RokuPeerTest, CommandsGoOutInOrderAndAFloodIsBounded) {
  start({});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  device->pauseMedia();
  device->seekMedia(75);
  device->resumeMedia();
  device->stopMedia();
  ASSERT_TRUE(runUntil([&] { return roku->eventsOf("command").size() >= 4; })) << roku->log();
  std::vector<std::string> texts;
  for (const Value& event : roku->eventsOf("command")) texts.push_back(event["text"].stringOr(""));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"action/pause", "action/seek 75", "action/resume", "action/stop"}));

  for (int i = 0; i < 1000; ++i) device->seekMedia(uint64_t(i));
  // Real time only from here: the fake clock stays, so no write time-out falls due while the peer reads.
  for (int waited = 0; waited < 200 && roku->eventsOf("command").size() < 4 + RokuDevice::kMaxPendingCommands;
       ++waited)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(500ms);
  const Array commands = roku->eventsOf("command");
  const size_t written = commands.size() - 4;
  EXPECT_GE(written, RokuDevice::kMaxPendingCommands);
  EXPECT_LT(written, 500u);
  // What was taken goes out in the order given, beginning with the first.
  int previous = -1;
  for (size_t i = 4; i < commands.size(); ++i) {
    const std::string text = commands[i]["text"].stringOr("");
    ASSERT_EQ(text.rfind("action/seek ", 0), 0u) << text;
    const int seconds = std::stoi(text.substr(12));
    EXPECT_GT(seconds, previous);
    if (i == 4) {
      EXPECT_EQ(seconds, 0);
    }
    previous = seconds;
  }
}

// A player without the channel is listed but inactive; the installation
// request opens the store page and the wait ends when the channel appears.
TEST_F(RokuPeerTest, InstallingTheChannel) {
  start({"--not-installed"});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  EXPECT_FALSE(device->isActiveRokuDevice());
  EXPECT_TRUE(device->isReachable());
  std::atomic<int> becameActive{0};
  finder->setHost({.rokuDeviceDidBecomeActive = [&](const std::string&) { ++becameActive; }});
  finder->installPlayerOnDevice(device);
  ASSERT_TRUE(runUntil([&] { return !roku->eventsOf("install").empty(); }));
  EXPECT_EQ(roku->eventsOf("install").front()["contentID"].stringOr(""), kStoreID);
  EXPECT_TRUE(runUntil([&] { return becameActive > 0; }, 30s));
  EXPECT_TRUE(device->isActiveRokuDevice());
}

// Five missed heartbeats in a row report the player lost; one heartbeat runs per device.
TEST_F(RokuPeerTest, APlayerThatStopsAnsweringIsLost) {
  start({});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  ASSERT_TRUE(device->isHeartbeatRunning());
  device->heartBeat();
  device->heartBeat();
  std::atomic<int> lost{0};
  finder->setHost({.removeDeviceFromPlt = [&](std::shared_ptr<CRVNRendererDevice>) { ++lost; }});
  roku.reset();
  EXPECT_TRUE(runUntil([&] { return lost > 0; }, 60s));
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(finder->deviceWithUUID(kRokuUUID));
  EXPECT_FALSE(device->isHeartbeatRunning());
}

// A new network address empties the list; the removal from the renderer
// registry is handed to the main queue and never waited for from another thread.
TEST_F(RokuPeerTest, ResettingTheListFromAnotherThreadDoesNotWaitForTheMainQueue) {
  start({});
  auto device = discover();
  ASSERT_TRUE(device) << roku->log();
  std::vector<std::string> removed;
  finder->setHost({.removeDeviceWithUUID = [&](const std::string& uuid, const std::string&) { removed.push_back(uuid); }});
  auto reset = std::async(std::launch::async, [&] { finder->resetDeviceList(); });
  ASSERT_EQ(reset.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(finder->devices().empty());
  EXPECT_TRUE(removed.empty());
  loop.runUntilIdle();
  EXPECT_EQ(removed, (std::vector<std::string>{kRokuUUID}));
}

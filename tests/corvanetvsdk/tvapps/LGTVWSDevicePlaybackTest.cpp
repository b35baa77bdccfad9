#include <gtest/gtest.h>

#include <limits>

#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/tvapps/LGTVWSDevice.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

// A relay-announced LG player (registered, installed, launched) whose
// receiver connection is a recorder.
struct PlaybackFixture {
  PlaybackFixture() {
    LGTVWSDevice::setLGNativeID("com.corvanetv.receiver");
    LGTVWSDevice::setReceiverChannel({.connectionEstablished = [this] { return connection; },
                                      .sendText = [this](const std::string& text) {
                                        sent.push_back(text);
                                        return connection;
                                      },
                                      .ipadress = [] { return std::optional<std::string>("10.0.0.5"); },
                                      .port = [] { return 9001; }});
    LGTVWSDevice::setServerURLSource([] { return std::optional<std::string>("http://10.0.0.5:8080"); });
    device = LGTVWSDevice::initWithDictionary(Dict{{"serviceId", Value("webOS TV")},
                                                   {"address", Value("127.0.0.27")},
                                                   {"UUID", Value("relay-1")},
                                                   {"RAZ", Value("true")}},
                                              nullptr);
    NotificationCenter::defaultCenter().addObserver(this, kLGTVWSProgressNotification, nullptr,
                                                    [this](const Notification& n) { progress.push_back(n.userInfo()); });
  }
  ~PlaybackFixture() {
    NotificationCenter::defaultCenter().removeObserver(this);
    device.reset();
    LGTVWSDevice::setReceiverChannel({});
    LGTVWSDevice::setServerURLSource({});
  }
  std::vector<Value> instructions(const std::string& name) const {
    std::vector<Value> found;
    for (const auto& text : sent)
      if (auto value = parseJson(text); value && (*value)["instruction"].stringOr("") == name) found.push_back(*value);
    return found;
  }
  size_t heartbeats() const { return size_t(std::count(sent.begin(), sent.end(), "heartbeat")); }
  void report(const Dict& message) { device->processMessage(message); }

  test::TempHome home;
  test::FakeMainLoop loop;
  bool connection = true;
  std::vector<std::string> sent;
  std::vector<Dict> progress;
  std::shared_ptr<LGTVWSDevice> device;
};

// The screen stream is the mirroring's URL, or the server's stream route
// with its context; a file is loaded as a file whatever its name or folder.
TEST(LGTVWSDevicePlayback, LoadCarriesTheStreamThatTheTelevisionTakes) {
  struct Case {
    double release;
    std::string url, expectedURL, expectedType;
  };
  const std::string server = "http://10.0.0.5:8080";
  const std::string stream = server + "/mirror/" + std::string(40, 'c');
  const std::string spiegel = server + "/spiegel?token=" + CRVNStreamToken::screenToken();
  std::vector<Case> cases = {
      {4.0, "mirror://RizEvuzed", spiegel, "video/mp4"},
      {4.0, stream, spiegel, "video/mp4"},
      {3.0, stream, stream, "TS"},
  };
  for (const std::string name : {"holiday.mp4", "mirror-holiday.mp4", "black_mirror_s01e01.mkv",
                                 "mirror/holiday.mp4", "mirror/ws/holiday.mp4", "spiegel.mp4"})
    for (const double release : {4.0, 3.0}) {
      const std::string file = server + "/" + name + "?token=0123456789abcdef0123456789abcdef";
      cases.push_back({release, file, file, "file"});
    }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " on webOS " + std::to_string(c.release));
    PlaybackFixture fixture;
    fixture.device->deviceOSReleaseVersion = c.release;
    fixture.device->playMedia(c.url, "video/mp2t");
    ASSERT_EQ(fixture.instructions("UPDATE").size(), 1u);
    auto loads = fixture.instructions("LOAD");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["url"].stringOr(""), c.expectedURL);
    EXPECT_EQ(loads[0]["type"].stringOr(""), c.expectedType);
  }
}

TEST(LGTVWSDevicePlayback, LoadRepeatsUntilReadyAndAtMostABoundedNumberOfTimes) {
  PlaybackFixture fixture;
  fixture.device->deviceOSReleaseVersion = 4.0;
  fixture.device->playMedia("http://10.0.0.5:8080/mirror/stream.ts", "video/mp2t");
  fixture.loop.advance(LGTVWSDevice::kLoadRepeatDelay * 2);
  EXPECT_EQ(fixture.instructions("LOAD").size(), 3u);
  fixture.report(Dict{{"status", Value("ready")}});
  EXPECT_EQ(fixture.instructions("PLAY").size(), 1u);
  fixture.report(Dict{{"status", Value("ready")}});
  fixture.loop.advance(LGTVWSDevice::kLoadRepeatDelay * 5);
  EXPECT_EQ(fixture.instructions("LOAD").size(), 3u);
  EXPECT_EQ(fixture.instructions("PLAY").size(), 1u);

  PlaybackFixture silent;
  silent.device->deviceOSReleaseVersion = 4.0;
  silent.device->playMedia("http://10.0.0.5:8080/mirror/stream.ts", "video/mp2t");
  silent.loop.advance(LGTVWSDevice::kLoadRepeatDelay * (LGTVWSDevice::kMaxLoadRepeats + 10));
  EXPECT_EQ(silent.instructions("LOAD").size(), size_t(LGTVWSDevice::kMaxLoadRepeats) + 1);
}

TEST(LGTVWSDevicePlayback, OneHeartbeatLoopAndSilenceStopsThePlayback) {
  PlaybackFixture fixture;
  fixture.report(Dict{{"status", Value("playing")}});
  fixture.device->sendHeartBeat();
  fixture.device->sendHeartBeat();
  EXPECT_EQ(fixture.heartbeats(), 1u);
  fixture.loop.advance(std::chrono::seconds(1));
  fixture.report(Dict{{"status", Value("playing")}});
  fixture.loop.advance(std::chrono::seconds(1));
  EXPECT_EQ(fixture.heartbeats(), 3u);
  EXPECT_TRUE(fixture.device->isAlive());
  fixture.loop.advance(std::chrono::seconds(10));
  EXPECT_FALSE(fixture.device->isAlive());
  EXPECT_EQ(fixture.device->playbackState, 6);
  ASSERT_FALSE(fixture.progress.empty());
  EXPECT_EQ(Value(fixture.progress.back())["status"].stringOr(""), "stopped");
  const size_t beats = fixture.heartbeats();
  fixture.loop.advance(std::chrono::seconds(10));
  EXPECT_EQ(fixture.heartbeats(), beats);
}

TEST(LGTVWSDevicePlayback, TheServerRestartIsObservedOnceHoweverOftenPlayIsSent) {
  PlaybackFixture fixture;
  const size_t before = NotificationCenter::defaultCenter().observerCount();
  fixture.device->play();
  fixture.device->play();
  fixture.device->play();
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), before + 1);
  EXPECT_EQ(fixture.instructions("PLAY").size(), 3u);
}

TEST(LGTVWSDevicePlayback, FiguresBeyondAnyStreamSaturateInsteadOfOverflowing) {
  PlaybackFixture fixture;
  fixture.report(Dict{{"status", Value("playing")}, {"position", Value("1e300")}, {"buffer", Value("inf")}});
  EXPECT_EQ(fixture.device->lastKnownPosition, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(fixture.device->buffer, 0u);
  fixture.report(Dict{{"status", Value("playing")}, {"position", Value("nan")}, {"buffer", Value(-5.0)}});
  EXPECT_EQ(fixture.device->lastKnownPosition, std::numeric_limits<uint64_t>::max());
}

TEST(LGTVWSDevicePlayback, PositionArithmeticNeverWrapsBelowZero) {
  PlaybackFixture fixture;
  fixture.report(Dict{{"status", Value("playing")}, {"position", Value(10.0)}, {"buffer", Value(4.0)}});
  EXPECT_EQ(fixture.device->buffer, 0u);
  fixture.report(Dict{{"status", Value("playing")}, {"position", Value("10")}, {"buffer", Value("13.5")}});
  EXPECT_EQ(fixture.device->buffer, 3'500'000'000u);
  fixture.report(Dict{{"status", Value("playing")}, {"position", Value(0)}});
  EXPECT_EQ(fixture.device->lastKnownPosition, 10'000'000'000u);

  // A stream start after the last report: no lag, nothing to skip.
  fixture.device->deviceOSReleaseVersion = 4.0;
  fixture.device->buffer = 10'000'000'000;
  const uint64_t later = fixture.device->lastPositionUpdateTime + 1'000'000'000;
  EXPECT_EQ(fixture.device->durationToSkipFrameInNanoSec(later, 0, 30, 60), 0u);
  // Far behind with a deep buffer: at most 250 ms.
  EXPECT_EQ(fixture.device->durationToSkipFrameInNanoSec(0, 0, 30, 60), 250'000'000u);
  fixture.device->buffer = 2'999'999'979;
  EXPECT_EQ(fixture.device->durationToSkipFrameInNanoSec(0, 0, 30, 60), 0u);
  fixture.device->deviceOSReleaseVersion = 3.0;
  fixture.device->buffer = 10'000'000'000;
  EXPECT_EQ(fixture.device->durationToSkipFrameInNanoSec(0, 0, 30, 60), 0u);
}

TEST(LGTVWSDevicePlayback, BufferingEpisodesRaiseTheDelays) {
  PlaybackFixture fixture;
  fixture.device->setPlaybackAccelerationMarginSec(2.0);
  fixture.device->play();
  fixture.loop.advance(std::chrono::seconds(1));
  fixture.report(Dict{{"status", Value("buffering")}});
  EXPECT_EQ(fixture.device->playbackState, 3);
  EXPECT_EQ(fixture.device->acceptableDelay, 2'000'000'000u);
  fixture.report(Dict{{"status", Value("playing")}});
  fixture.loop.advance(std::chrono::seconds(5));
  fixture.report(Dict{{"status", Value("buffering")}});
  fixture.report(Dict{{"status", Value("buffering")}});
  EXPECT_EQ(fixture.device->minAcceptableDelay, 1'166'666'666u);
  EXPECT_EQ(fixture.device->acceptableDelay, 2'500'000'000u);
  fixture.report(Dict{{"status", Value("playing")}});
  fixture.loop.advance(std::chrono::seconds(5));
  fixture.report(Dict{{"status", Value("buffering")}});
  EXPECT_EQ(fixture.device->minAcceptableDelay, 2'222'222'221u);
  EXPECT_EQ(fixture.device->acceptableDelay, 3'000'000'000u);
}

TEST(LGTVWSDevicePlayback, PauseTogglesAndNothingGoesOutWithoutAConnection) {
  PlaybackFixture fixture;
  fixture.device->pauseMedia();
  fixture.report(Dict{{"status", Value("paused")}});
  fixture.device->pauseMedia();
  fixture.device->seekMedia(42);
  EXPECT_EQ(fixture.instructions("PAUSE").size(), 1u);
  EXPECT_EQ(fixture.instructions("PLAY").size(), 1u);
  ASSERT_EQ(fixture.instructions("SEEK").size(), 1u);
  EXPECT_EQ(fixture.instructions("SEEK")[0]["position"].intOr(0), 42);
  fixture.connection = false;
  const size_t count = fixture.sent.size();
  fixture.device->stopMedia();
  fixture.device->sendAppInformationUpdate(Dict{{"deviceType", Value("mac")}});
  EXPECT_EQ(fixture.sent.size(), count);
}

}  // namespace
}  // namespace crvn

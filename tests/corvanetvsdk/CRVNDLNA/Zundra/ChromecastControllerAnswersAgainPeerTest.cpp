// A Cast TV lost during a play that answers again, against the receiver
// stand-in on loopback: whichever road finds it answering (its heartbeat, a
// reconnection that reaches it), its loss is over at once, told once, and
// named as the loss named it, though the play does not come back. Only the
// TV's own answer is the TV: an error page or another receiver at its
// address leaves it lost. The controller's delays run on a fake clock; the
// stand-in answers in real time.
#include <gtest/gtest.h>

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

// A file playing on "Hall TV" at the stand-in, past its play request's check.
struct HallTV {
  CastReceiverPeer peer{{.appId = CRVNSettings::kCastReceiverAppIDDefault, .uuid = "uuid-hall"}};
  TempHome home;
  FakeMainLoop loop;
  Posted posted;
  std::shared_ptr<ChromecastController> controller = controllerServedAtLoopback();
  std::shared_ptr<ChromecastDevice> device = [this] {
    auto cast = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    cast->setFriendlyName("Hall TV");
    cast->setUuid("uuid-hall");
    return cast;
  }();
  std::vector<std::shared_ptr<OCDeviceManager>> managers;

  ~HallTV() {
    if (auto manager = controller->deviceManager()) managers.push_back(manager);
    controller.reset();
    device.reset();  // its heartbeat probes no more
    for (const auto& manager : managers) manager->executeWorkAndWait([] {});
  }
  // The play's connection, or null.
  std::shared_ptr<OCDeviceManager> plays() {
    auto connection = playToPlaying(controller, device, peer, posted, loop);
    if (!connection) return nullptr;
    managers.push_back(connection);
    passSeconds(loop, controller, 25);
    return connection;
  }
  size_t failures() { return posted.count(ChromecastController::kPlaybackFailureNotification); }
  size_t answers() { return posted.count(ChromecastController::kPlaysAgainNotification); }
  // Moves the clock a second at a time, letting the connections' real-time
  // steps happen in between.
  void runFor(int seconds) {
    for (int second = 0; second < seconds; ++second) {
      loop.advance(std::chrono::seconds(1));
      peer.waitFor([&](const Value&) { return false; }, std::chrono::milliseconds(100));
      if (auto manager = controller->deviceManager()) {
        managers.push_back(manager);
        manager->executeWorkAndWait([] {});
      }
      loop.runUntilIdle();
    }
  }
  // One probe of the heartbeat has come back: the count of probes in a row
  // without an answer is `count`.
  bool probed(int64_t count) {
    for (int round = 0; round < 1000 && device->heartBeatFailureCount() != count; ++round)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return device->heartBeatFailureCount() == count;
  }
  // The next probe of the heartbeat has come back with the count `count`. A
  // probe arms the next one on the clock only after its count is taken, so
  // the clock moves on a second at a time until it has.
  bool probedNext(int64_t count) {
    for (int tick = 0; tick < 5; ++tick) {
      loop.advance(std::chrono::seconds(1));
      for (int round = 0; round < 200 && device->heartBeatFailureCount() != count; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (device->heartBeatFailureCount() == count) return true;
    }
    return false;
  }
  // The TV plays, then its web service and its Cast service go down: two
  // probes of its heartbeat are missed and its loss is told.
  bool silencedAndToldLost() {
    if (!plays()) return false;
    if (!peer.doCommand(Dict{{"cmd", "accept"}, {"enabled", false}})) return false;
    if (!peer.doCommand(Dict{{"cmd", "description"}, {"listening", false}})) return false;
    device->heartBeat();
    if (!probed(1) || !probedNext(2)) return false;
    return posted.waitUntil([&] {
      return !posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).empty();
    });
  }
  // The TV restarts (switched off by its remote and on again), its
  // description then being `description`: it drops the connection and comes
  // back running nothing. The loss is told, and the reconnection reaches the
  // stand-in, whose answer to its LAUNCH is held; null when a step fails.
  std::shared_ptr<OCDeviceManager> reconnectsWithLaunchHeld(const Dict& description) {
    auto first = plays();
    if (!first) return nullptr;
    for (const Dict& command :
         {Dict{{"cmd", "hold"}, {"type", "LAUNCH"}}, Dict{{"cmd", "restart"}}, description}) {
      if (!peer.doCommand(command)) return nullptr;
    }
    peer.command(Dict{{"cmd", "close"}});
    if (!posted.waitUntil([&] {
          return !posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).empty();
        }))
      return nullptr;
    first->executeWorkAndWait([] {});
    loop.advance(std::chrono::seconds(1));  // the reconnection
    auto second = connectedAnew(controller, first, peer);
    if (!second) return nullptr;
    managers.push_back(second);
    loop.advance(std::chrono::seconds(1));  // its LAUNCH, held
    if (!peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; })) return nullptr;
    return second;
  }
  // The notifications that the TV answers again name it as its loss did.
  void expectNamedAsTheLoss() {
    const auto lost = posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
    const auto back = posted.userInfosOf(ChromecastController::kPlaysAgainNotification);
    ASSERT_FALSE(lost.empty());
    for (const auto& info : back)
      for (const char* key :
           {ChromecastController::kFailureDeviceUUIDKey, ChromecastController::kFailureDeviceNameKey,
            ChromecastController::kFailureDeviceHostKey}) {
        EXPECT_EQ(*info.find(key), *lost[0].find(key)) << key;
        EXPECT_FALSE(info.find(key)->stringOr("").empty()) << key;
      }
  }
};

}  // namespace

// The TV restarts (switched off by its remote and on again): it drops the
// connection and comes back running nothing. The reconnection reaches it and
// finds nothing of the file: the TV answers again as soon as the
// reconnection's LAUNCH is answered, once, and the end of the play is told
// later, as a reconnection that brings nothing back is; the loss is not told
// again.
TEST(ChromecastControllerAnswersAgainPeer, AReconnectionThatReachesARestartedTVEndsItsLoss) {
  REQUIRE_PEER_ENVIRONMENT();
  HallTV tv;
  ASSERT_TRUE(tv.peer.ready());
  ASSERT_TRUE(tv.reconnectsWithLaunchHeld(Dict{{"cmd", "description"}}));
  EXPECT_EQ(tv.answers(), 0u) << "the TV answered nothing yet";
  tv.peer.command(Dict{{"cmd", "release"}});
  ASSERT_TRUE(tv.posted.waitUntil(
      [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kPlaysAgainNotification).empty(); }));
  tv.expectNamedAsTheLoss();
  tv.runFor(20);
  EXPECT_EQ(tv.answers(), 1u);
  const auto failures = tv.posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(*failures[0].find(ChromecastController::kFailureAlertHeaderKey),
            Value("Hall TV is no longer available"));
  EXPECT_EQ(*failures[1].find(ChromecastController::kFailureAlertHeaderKey),
            Value("The file stopped playing on Hall TV"));
  EXPECT_EQ(*failures[1].find(ChromecastController::kFailureDeviceLostKey), Value(false));
}

// The TV's heartbeat finds it silent (its web service and its Cast service
// down): the loss is told, and the reconnection's tries are refused. Its
// web service answers again: the next probe ends the loss, once, before any
// reconnection reached the TV; later misses and answers tell nothing more.
TEST(ChromecastControllerAnswersAgainPeer, TheHeartbeatAnsweredAgainEndsTheLoss) {
  REQUIRE_PEER_ENVIRONMENT();
  HallTV tv;
  ASSERT_TRUE(tv.peer.ready());
  ASSERT_TRUE(tv.silencedAndToldLost());
  // A miss more, and a refused reconnection, tell nothing.
  ASSERT_TRUE(tv.probedNext(3));
  tv.loop.runUntilIdle();
  EXPECT_EQ(tv.answers(), 0u);

  ASSERT_TRUE(tv.peer.doCommand(Dict{{"cmd", "description"}, {"listening", true}}));
  // The port may open a probe late: each probe comes back before the next.
  for (int round = 0; round < 5 && tv.device->heartBeatFailureCount() != 0; ++round) {
    const int64_t misses = tv.device->heartBeatFailureCount();
    tv.loop.advance(std::chrono::seconds(1));
    tv.probed(misses + 1) || tv.probed(0);
  }
  ASSERT_EQ(tv.device->heartBeatFailureCount(), 0);
  ASSERT_TRUE(tv.posted.waitUntil(
      [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kPlaysAgainNotification).empty(); }));
  tv.expectNamedAsTheLoss();
  EXPECT_EQ(tv.peer.eventCount("connect"), 1u) << "no reconnection reached the TV";
  tv.loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(tv.probed(0));
  EXPECT_EQ(tv.answers(), 1u);
  EXPECT_EQ(tv.failures(), 1u);
}

// The TV is cut off during a play (it plays on), and while the program tries
// to connect to it again something else answers at its address: another
// receiver (its description names another uuid and name), or no receiver's
// description, or none at all. Nothing of the reconnection goes there, not
// even a CONNECT; the loss goes on, the play is given up as a lost play, and
// what it launched on the TV is owed a STOP: the TV back at its address is
// sent it, for the application session that the play launched.
TEST(ChromecastControllerAnswersAgainPeer, NothingGoesToWhateverElseAnswersAtTheLostTVsAddress) {
  REQUIRE_PEER_ENVIRONMENT();
  const struct {
    const char* what;
    Dict there;
    const char* line;
    bool portClosed = false;
  } cases[] = {
      {"another receiver", Dict{{"cmd", "description"}, {"uuid", "uuid-attic"}, {"name", "Attic TV"}},
       "Another receiver than \"Hall TV\" is at 127.0.0.1: the reconnection sends it nothing, and its loss "
       "goes on"},
      {"an error page", Dict{{"cmd", "description"}, {"status", 404}},
       "The description at 127.0.0.1 could not be read (no receiver's description): the reconnection sends "
       "nothing to \"Hall TV\" there, and its loss goes on"},
      {"no answer", Dict{{"cmd", "description"}, {"listening", false}},
       "The description at 127.0.0.1 could not be read (no answer): the reconnection sends nothing to \"Hall "
       "TV\" there, and its loss goes on",
       true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    HallTV tv;
    FreshLog log;
    ASSERT_TRUE(tv.peer.ready());
    ASSERT_TRUE(tv.plays());
    ASSERT_TRUE(tv.peer.doCommand(row.there));
    tv.peer.command(Dict{{"cmd", "close"}});
    ASSERT_TRUE(tv.posted.waitUntil([&] {
      return !tv.posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).empty();
    }));
    // Past the give-up of the lost play.
    tv.runFor(
        int(std::chrono::duration_cast<std::chrono::seconds>(ChromecastReconnectionSchedule::givenUpAfter())
                .count()) +
        2);
    EXPECT_EQ(tv.peer.eventCount("connect"), 1u) << "the reconnection reached what answers there";
    EXPECT_NE(log.text().find(row.line), std::string::npos) << log.text();
    EXPECT_EQ(tv.answers(), 0u);
    const auto failures = tv.posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(*failures[1].find(ChromecastController::kFailureAlertHeaderKey),
              Value("The file stopped playing on Hall TV"));
    const auto owed = tv.controller->receiversOwedAStop();
    ASSERT_EQ(owed.size(), 1u);
    EXPECT_EQ(owed[0].uuid, "uuid-hall");

    // The TV is back at its address.
    Dict back{{"cmd", "description"}, {"uuid", "uuid-hall"}, {"name", "Hall TV"}};
    if (row.portClosed) back.set("listening", true);
    ASSERT_TRUE(tv.peer.doCommand(back));
    for (int second = 0; second < 30 && tv.peer.messagesOfType(kOCReceiverNamespace, "STOP").empty();
         ++second)
      tv.runFor(1);
    const auto stops = tv.peer.messagesOfType(kOCReceiverNamespace, "STOP");
    ASSERT_EQ(stops.size(), 1u) << log.text();
    EXPECT_EQ(parseJson(stops[0]["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
    EXPECT_EQ(tv.peer.messagesOfType(kOCReceiverNamespace, "LAUNCH").size(), 1u);
  }
}

// The TV's heartbeat finds it silent and its loss is told; then something
// else answers at its description's address: an error page with a body, or
// another receiver's description (another uuid and name). Each probe counts
// as missed and the loss goes on; the TV's own description ends it, once.
TEST(ChromecastControllerAnswersAgainPeer, OnlyTheTVsOwnDescriptionEndsItsLoss) {
  REQUIRE_PEER_ENVIRONMENT();
  const struct {
    const char* what;
    Dict answer;
  } strangers[] = {
      {"an error page", Dict{{"cmd", "description"}, {"listening", true}, {"status", 404}}},
      {"another receiver's description",
       Dict{{"cmd", "description"}, {"listening", true}, {"uuid", "uuid-attic"}, {"name", "Attic TV"}}},
  };
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.what);
    HallTV tv;
    ASSERT_TRUE(tv.peer.ready());
    ASSERT_TRUE(tv.silencedAndToldLost());

    ASSERT_TRUE(tv.peer.doCommand(stranger.answer));
    for (int64_t misses = 3; misses <= 5; ++misses) ASSERT_TRUE(tv.probedNext(misses));
    tv.loop.runUntilIdle();
    EXPECT_EQ(tv.answers(), 0u);

    ASSERT_TRUE(tv.peer.doCommand(Dict{{"cmd", "description"}, {"uuid", "uuid-hall"}, {"name", "Test TV"}}));
    ASSERT_TRUE(tv.probedNext(0));
    ASSERT_TRUE(tv.posted.waitUntil(
        [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kPlaysAgainNotification).empty(); }));
    tv.expectNamedAsTheLoss();
    EXPECT_EQ(tv.answers(), 1u);
  }
}

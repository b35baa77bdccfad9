// How a Cast play ends against the receiver stand-in, on loopback of a
// private network namespace: the user's stop whatever the moment (a LOAD on
// the kept connection unanswered, the connection lost), the receiver's
// refusals, and a lost connection that is restored or not. Steps run on the
// fake clock; the stand-in holds, refuses or drops where a moment needs it.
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

// The stand-in's application and media now.
Value standInState(CastReceiverPeer& peer) {
  const size_t before = peer.eventCount("state");
  peer.command(Dict{{"cmd", "state"}});
  if (!peer.waitFor([&](const Value&) { return peer.eventCount("state") > before; })) return Value();
  return peer.events("state").back();
}

bool commandDone(CastReceiverPeer& peer, const char* command) {
  return peer.waitFor([&](const Value& e) { return e["cmd"].stringOr("") == command; }).has_value();
}

// The header and message of every failure posted so far.
std::vector<std::pair<std::string, std::string>> failureTexts(Posted& posted) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& info : posted.userInfosOf(ChromecastController::kPlaybackFailureNotification))
    texts.emplace_back(info.find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
                       info.find(ChromecastController::kFailureAlertMessageKey)->stringOr(""));
  return texts;
}

// A play on "Den TV" at the stand-in, with its clock, notifications and controller.
struct DenTV {
  // The state the stand-in gives a loaded media.
  explicit DenTV(std::string loadState = "PLAYING")
      : peer({.appId = CRVNSettings::kCastReceiverAppIDDefault,
              .uuid = "uuid-den",
              .loadState = std::move(loadState)}) {}
  CastReceiverPeer peer;
  TempHome home;
  FakeMainLoop loop;
  Posted posted;
  std::shared_ptr<ChromecastController> controller = controllerServedAtLoopback();
  std::shared_ptr<ChromecastDevice> device = [this] {
    auto cast = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    cast->setFriendlyName("Den TV");
    cast->setUuid("uuid-den");
    return cast;
  }();
  std::vector<std::shared_ptr<OCDeviceManager>> managers;

  ~DenTV() {
    if (auto manager = controller->deviceManager()) managers.push_back(manager);
    controller.reset();
    for (const auto& manager : managers) manager->executeWorkAndWait([] {});
  }
  // The connection of the current session, remembered for the end.
  std::shared_ptr<OCDeviceManager> keep(std::shared_ptr<OCDeviceManager> manager) {
    if (manager) managers.push_back(manager);
    return manager;
  }
  // The stand-in drops the playing session's connection; the loss is told.
  bool dropConnection(const std::shared_ptr<OCDeviceManager>& manager) {
    const size_t failures = posted.count(ChromecastController::kPlaybackFailureNotification);
    peer.command(Dict{{"cmd", "close"}});
    if (!posted.waitUntil([&] {
          return posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).size() >
                 failures;
        }))
      return false;
    manager->executeWorkAndWait([] {});
    return true;
  }
  // A file plays, and 25 s later the stand-in drops its connection: the
  // loss is told. The dropped connection, or null.
  std::shared_ptr<OCDeviceManager> playThenDrop() {
    auto first = playPastTheCheck();
    return first && dropConnection(first) ? first : nullptr;
  }
  // A file plays, past its request's 20-s check: the connection, or null.
  std::shared_ptr<OCDeviceManager> playPastTheCheck() {
    auto connection = keep(playToPlaying(controller, device, peer, posted, loop));
    if (connection) passSeconds(loop, controller, 25);
    return connection;
  }
  // The user plays another file, whose LOAD the stand-in holds unanswered.
  bool playAnotherWithItsLoadHeld() {
    peer.command(Dict{{"cmd", "hold"}, {"type", "LOAD"}});
    if (!commandDone(peer, "hold")) return false;
    controller->playOnDevice(device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
    return peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }).has_value();
  }
  // Moves the clock a second at a time, letting the connections' real-time
  // steps (a refused connection, a launch) happen in between.
  void runFor(int seconds) {
    for (int second = 0; second < seconds; ++second) {
      loop.advance(std::chrono::seconds(1));
      peer.waitFor([&](const Value&) { return false; }, std::chrono::milliseconds(100));
      if (auto manager = keep(controller->deviceManager())) manager->executeWorkAndWait([] {});
      loop.runUntilIdle();
      if (settlesTries) settleTry();
    }
  }
  // A start's tries, each on a connection of its own, are waited for before
  // the clock moves on when set: the stand-in refuses or takes each, and the
  // controller sees a refusal fail, as its start tells; on a taken one, what
  // was asked is answered (however slow the machine).
  bool settlesTries = false;
  void settleTry() {
    const auto session = controller->currentSession();
    const auto manager = controller->deviceManager();
    if (!session || !manager) return;
    if (manager != lastTry_) {
      lastTry_ = manager;
      ++tries_;
      peer.waitFor([&](const Value&) {
        return peer.eventCount("refusedConnection") + peer.eventCount("connect") >= tries_;
      });
      const size_t taken = peer.eventCount("connect");
      if (taken == taken_) {
        for (int round = 0; round < 1000 && session->startProgress() != "the connection to the TV is lost";
             ++round)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      }
      taken_ = taken;
    }
    if (session->connected()) flushSender(peer);
  }
  // Moves the clock on, a second at a time, until `done` holds, for at most
  // `limit` seconds: for what follows a chain of refused connections, each
  // of which comes back in real time, possibly a clock second late.
  bool runUntil(const std::function<bool()>& done, int limit = 20) {
    for (int second = 0; second < limit && !done(); ++second) runFor(1);
    return done();
  }

 private:
  std::shared_ptr<OCDeviceManager> lastTry_;
  size_t tries_ = 0;
  size_t taken_ = 0;
};

}  // namespace

// After a stop the connection is kept; the next play's LOAD goes on it, and
// the user stops while the TV has not answered that LOAD: the stop is no
// stop of the earlier media (whose media session the TV no longer plays) but
// of what that LOAD starts: here the application of the session, by its id.
// Once the TV answers, nothing plays.
TEST(ChromecastControllerSessionEndPeer, AStopWhileTheKeptConnectionsLoadIsUnansweredStopsWhatItStarts) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  auto manager = tv.playPastTheCheck();
  ASSERT_TRUE(manager);
  tv.controller->stop();
  ASSERT_TRUE(tv.peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));

  ASSERT_TRUE(tv.playAnotherWithItsLoadHeld());
  tv.controller->stop();
  tv.peer.command(Dict{{"cmd", "release"}});
  ASSERT_TRUE(commandDone(tv.peer, "release"));
  EXPECT_TRUE(tv.controller->finishEndedSessionsBeforeQuit(std::chrono::seconds(5)));
  ASSERT_TRUE(flushSender(tv.peer) || disconnects(tv.peer, 1));

  const auto stops = tv.peer.messagesOfType(kOCReceiverNamespace, "STOP");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(parseJson(stops[0]["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
  const Value state = standInState(tv.peer);
  EXPECT_EQ(state["app"], Value());
  EXPECT_EQ(state["media"], Value());
  EXPECT_EQ(tv.posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
}

// The user stops a file and plays again at once, on the kept connection,
// before the TV answered the STOP: that answer, the earlier media's IDLE,
// comes after the new media plays and is not told as the new play's state
// (the window would take it for the end of what just started).
TEST(ChromecastControllerSessionEndPeer, ALateAnswerToTheEarlierPlaysStopIsNotTheNextPlaysState) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  auto manager = tv.playPastTheCheck();
  ASSERT_TRUE(manager);
  tv.peer.command(Dict{{"cmd", "hold"}, {"type", "STOP"}});
  ASSERT_TRUE(commandDone(tv.peer, "hold"));
  tv.controller->stop();
  ASSERT_TRUE(tv.peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));

  tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(tv.posted.waitUntil([&] {
    const auto status = tv.controller->status();
    return status && status->mediaSessionID() == 2 && status->playerState() == OCMediaPlayerState::PLAYING;
  }));
  tv.peer.command(Dict{{"cmd", "release"}});
  ASSERT_TRUE(commandDone(tv.peer, "release"));
  ASSERT_TRUE(flushSender(tv.peer));
  manager->executeWorkAndWait([] {});

  const auto states = tv.posted.userInfosOf(ChromecastController::kStateChangedNotification);
  ASSERT_FALSE(states.empty());
  const Value* last = states.back().find(ChromecastController::kRendererStateKey);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ((*last)["playerState"].intOr(0), static_cast<int64_t>(OCMediaPlayerState::PLAYING));
  ASSERT_NE(tv.controller->status(), nullptr);
  EXPECT_EQ(tv.controller->status()->mediaSessionID(), 2);
  EXPECT_EQ(tv.posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
}

// The user stops a play half a second before its request's 20-second check.
// The stop has told the device layer that the play ended; neither the TV's
// answer to the STOP nor the check tells anything more (the next start may
// be under way, its request not here yet, and would take it for its own
// end), and the check does not end the kept connection: the next request,
// when it comes, loads on it at once.
TEST(ChromecastControllerSessionEndPeer, AStoppedPlaysLateStatusAndCheckTellNothing) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  auto manager = tv.keep(playToPlaying(tv.controller, tv.device, tv.peer, tv.posted, tv.loop));
  ASSERT_TRUE(manager);
  passSeconds(tv.loop, tv.controller, 17);  // 19 s after the request
  tv.loop.advance(std::chrono::milliseconds(500));
  tv.controller->stop();
  const size_t states = tv.posted.count(ChromecastController::kStateChangedNotification);
  ASSERT_TRUE(tv.peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
  ASSERT_TRUE(flushSender(tv.peer));
  manager->executeWorkAndWait([] {});
  ASSERT_NE(tv.controller->status(), nullptr);
  EXPECT_EQ(tv.controller->status()->playerState(), OCMediaPlayerState::IDLE);
  tv.loop.advance(std::chrono::milliseconds(500));  // the check
  manager->executeWorkAndWait([] {});
  EXPECT_EQ(tv.posted.count(ChromecastController::kStateChangedNotification), states);
  EXPECT_EQ(tv.controller->deviceManager(), manager);

  tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(tv.posted.waitUntil([&] {
    const auto status = tv.controller->status();
    return status && status->mediaSessionID() == 2 && status->playerState() == OCMediaPlayerState::PLAYING;
  }));
  EXPECT_EQ(tv.controller->deviceManager(), manager);
  EXPECT_EQ(tv.posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
}

// The TV is slow to answer a LOAD: the next play request's LOAD goes on the
// kept connection before the first one is answered, and the late answer
// comes (after the second LOAD's own answer, or before it). That answer is
// not the new request's: the user's stop then stops what the second LOAD
// started (its media once answered, the application while unanswered), and
// the TV ends with nothing of ours playing.
TEST(ChromecastControllerSessionEndPeer, ALateAnswerToAnEarlierLoadIsNotTheNextRequests) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool secondAnswered : {true, false}) {
    SCOPED_TRACE(secondAnswered ? "the second LOAD answered first" : "the second LOAD still unanswered");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    const auto heldAnswers = [&](size_t n) {
      return tv.peer.waitFor([&](const Value&) { return tv.peer.eventCount("held") >= n; }).has_value();
    };
    tv.peer.command(Dict{{"cmd", "hold"}, {"type", "LOAD"}});
    ASSERT_TRUE(commandDone(tv.peer, "hold"));
    auto manager = tv.keep(playAndConnect(tv.controller, tv.device, tv.peer));
    ASSERT_TRUE(manager);
    tv.loop.advance(std::chrono::seconds(1));  // LAUNCH
    ASSERT_TRUE(tv.posted.waitUntil([&] { return tv.controller->status() != nullptr; }));
    tv.loop.advance(std::chrono::seconds(1));  // LOAD, whose answer is held
    ASSERT_TRUE(heldAnswers(1));

    if (!secondAnswered) {
      tv.peer.command(Dict{{"cmd", "hold"}, {"type", "LOAD"}});
      ASSERT_TRUE(commandDone(tv.peer, "hold"));
    }
    tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
    ASSERT_TRUE(secondAnswered ? tv.posted.waitUntil([&] {
      return tv.posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING);
    })
                               : heldAnswers(2));
    // The first LOAD's answer, read by the sender before the stop.
    tv.peer.command(Dict{{"cmd", "release"}});
    ASSERT_TRUE(commandDone(tv.peer, "release"));
    ASSERT_TRUE(flushSender(tv.peer));

    tv.controller->stop();
    if (!secondAnswered) {
      tv.peer.command(Dict{{"cmd", "release"}});
      ASSERT_TRUE(commandDone(tv.peer, "release"));
    }
    EXPECT_TRUE(tv.controller->finishEndedSessionsBeforeQuit(std::chrono::seconds(5)));
    ASSERT_TRUE(flushSender(tv.peer) || disconnects(tv.peer, 1));

    for (const auto& stop : tv.peer.messagesOfType(kOCMediaNamespace, "STOP"))
      EXPECT_EQ(parseJson(stop["data"].stringOr("")).value_or(Value())["mediaSessionId"], Value(2));
    const Value state = standInState(tv.peer);
    EXPECT_NE(state["media"]["playerState"], Value("PLAYING"));
    if (!secondAnswered) {
      EXPECT_EQ(state["app"], Value());
    }
    EXPECT_EQ(tv.posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
  }
}

// A file plays and the TV drops the connection; the user stops during the
// reconnection's back-off, or while its connection is refused: the TV is
// reached again at once, or as soon as it takes a connection, without a
// LAUNCH: asked for its status, it is sent the STOP of the application
// session that this program launched. The user hears of nothing but the
// loss, and that it is over.
TEST(ChromecastControllerSessionEndPeer, AStopWhileTheConnectionIsLostConnectsAgainToSendTheStop) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool refusedFirst : {false, true}) {
    SCOPED_TRACE(refusedFirst ? "the reconnection is refused at first" : "during the back-off");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    if (refusedFirst) {
      tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
      ASSERT_TRUE(commandDone(tv.peer, "accept"));
    }
    ASSERT_TRUE(tv.dropConnection(first));
    if (refusedFirst) tv.loop.advance(std::chrono::seconds(1));  // the reconnection, which is refused
    tv.controller->stop();
    if (refusedFirst) {
      ASSERT_TRUE(
          tv.peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "refusedConnection"; }));
      tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", true}});
      ASSERT_TRUE(commandDone(tv.peer, "accept"));
    }
    tv.runFor(10);
    const auto stop = tv.peer.waitFor(castMessage(kOCReceiverNamespace, "STOP"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
    EXPECT_EQ(countOf(receivedTypes(tv.peer), kOCReceiverNamespace, "LAUNCH"), 1u);
    EXPECT_GE(countOf(receivedTypes(tv.peer), kOCReceiverNamespace, "GET_STATUS"), 1u);
    ASSERT_TRUE(tv.posted.waitUntil([&] {
      return !tv.posted.userInfosOfLocked(ChromecastController::kReachedAgainNotification).empty();
    }));
    const Value state = standInState(tv.peer);
    EXPECT_EQ(state["app"], Value());
    EXPECT_EQ(state["media"], Value());
    EXPECT_EQ(failureTexts(tv.posted).size(), 1u);  // the loss
  }
}

// The TV drops the connection and takes no new one: the reconnections give
// up after five failures, 81 s after the loss, and the user is told, naming the TV, that the
// file stopped (unless the user had stopped meanwhile); 30 s after the play
// ended, that the TV could not be reached to stop it. Neither is a loss
// whose alert goes by itself. Once the TV takes connections again, the
// application session launched there is stopped, without a new LAUNCH.
TEST(ChromecastControllerSessionEndPeer, AReconnectionThatGivesUpIsTold) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped during the back-off" : "playing");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    ASSERT_TRUE(tv.dropConnection(first));
    if (stopped) tv.controller->stop();
    tv.runFor(100);
    tv.runUntil([&] { return failureTexts(tv.posted).size() >= (stopped ? 2u : 3u); });

    // The play's end, then, 30 s after it, that the TV may still play what it
    // could not be told to stop.
    const auto texts = failureTexts(tv.posted);
    ASSERT_EQ(texts.size(), stopped ? 2u : 3u);
    EXPECT_EQ(texts[0].first, "Den TV is no longer available");
    if (!stopped) {
      EXPECT_EQ(texts[1].first, "The file stopped playing on Den TV");
      EXPECT_EQ(texts[1].second, ChromecastController::kFileStoppedMessage);
    }
    EXPECT_EQ(texts.back().first, "Den TV may still be playing");
    EXPECT_EQ(texts.back().second, ChromecastController::kNotStoppedMessage);
    const auto infos = tv.posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
    for (size_t told = 1; told < infos.size(); ++told)
      EXPECT_EQ(*infos[told].find(ChromecastController::kFailureDeviceLostKey), Value(false));
    EXPECT_EQ(tv.controller->deviceManager(), nullptr);

    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", true}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    // The next try, which comes at most the latest wait between tries later.
    tv.runUntil([&] { return !tv.peer.messagesOfType(kOCReceiverNamespace, "STOP").empty(); }, 90);
    const auto stop = tv.peer.waitFor(castMessage(kOCReceiverNamespace, "STOP"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
    EXPECT_EQ(countOf(receivedTypes(tv.peer), kOCReceiverNamespace, "LAUNCH"), 1u);
  }
}

// A lost connection comes back: the loss is over only once the TV reports the
// media playing again on the reconnected session, not when the connection
// alone is up; a reconnection whose LAUNCH stays unanswered is told after
// 20 s, as a start is, and ends.
TEST(ChromecastControllerSessionEndPeer, TheLossIsOverWhenTheMediaPlaysAgainAndNotBefore) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool answered : {true, false}) {
    SCOPED_TRACE(answered ? "the relaunch is answered" : "the relaunch is never answered");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    tv.peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
    ASSERT_TRUE(commandDone(tv.peer, "hold"));
    ASSERT_TRUE(tv.dropConnection(first));
    tv.loop.advance(std::chrono::seconds(1));  // the reconnection
    auto second = tv.keep(connectedAnew(tv.controller, first, tv.peer));
    ASSERT_TRUE(second);
    tv.loop.advance(std::chrono::seconds(1));  // its LAUNCH, held
    ASSERT_TRUE(tv.peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));
    ASSERT_TRUE(flushSender(tv.peer));
    EXPECT_EQ(tv.posted.count(ChromecastController::kPlaysAgainNotification), 0u);

    if (answered) {
      tv.peer.command(Dict{{"cmd", "release"}});
      ASSERT_TRUE(tv.posted.waitUntil([&] {
        return !tv.posted.userInfosOfLocked(ChromecastController::kPlaysAgainNotification).empty();
      }));
      const auto back = tv.posted.userInfosOf(ChromecastController::kPlaysAgainNotification);
      ASSERT_EQ(back.size(), 1u);
      EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceUUIDKey), Value("uuid-den"));
      EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceNameKey), Value("Den TV"));
      EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceHostKey), Value("127.0.0.1"));
      tv.runFor(30);
      EXPECT_EQ(tv.controller->deviceManager(), second);
      EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
    } else {
      tv.runFor(18);  // the reconnection began at 28 s, its LAUNCH went at 29 s
      EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
      tv.runFor(1);
      const auto texts = failureTexts(tv.posted);
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[1].first, "The file stopped playing on Den TV");
      EXPECT_EQ(tv.controller->deviceManager(), nullptr);
      EXPECT_EQ(tv.posted.count(ChromecastController::kPlaysAgainNotification), 0u);
    }
  }
}

// The TV refuses the start: a LAUNCH_ERROR, a LOAD_FAILED, or a media status
// IDLE for an ERROR ends the start when it comes, not 20 s later, and the
// user is told that the TV could not play it.
TEST(ChromecastControllerSessionEndPeer, ARefusalEndsTheStartWhenItComesAndIsTold) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const char* refused : {"LAUNCH", "LOAD", "ERROR"}) {
    SCOPED_TRACE(refused);
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    tv.peer.command(Dict{{"cmd", "refuse"}, {"type", refused}});
    ASSERT_TRUE(commandDone(tv.peer, "refuse"));
    auto manager = tv.keep(playAndConnect(tv.controller, tv.device, tv.peer));
    ASSERT_TRUE(manager);
    tv.loop.advance(std::chrono::seconds(1));  // LAUNCH
    if (std::string(refused) != "LAUNCH") {
      ASSERT_TRUE(tv.posted.waitUntil([&] { return tv.controller->status() != nullptr; }));
      tv.loop.advance(std::chrono::seconds(1));  // LOAD
    }
    ASSERT_TRUE(tv.peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "refused"; }));
    // Told on the connection's queue: the failure, then the end of the session.
    ASSERT_TRUE(tv.posted.waitUntil([&] { return tv.posted.stateChangesWithoutUserInfoLocked() > 0; }));
    const auto texts = failureTexts(tv.posted);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].first, "Den TV could not play it");
    EXPECT_EQ(texts[0].second, ChromecastController::kRefusedMessage);
    EXPECT_EQ(tv.posted.stateChangesWithoutUserInfo(), 1u);
    EXPECT_EQ(tv.controller->deviceManager(), nullptr);
    EXPECT_TRUE(disconnects(tv.peer, 1));
    tv.runFor(25);  // the start's own check finds nothing left to tell
    EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
  }
}

// The TV cannot be reached when the play ends: the user stops during the
// reconnection's back-off (also after the heartbeat found the TV silent,
// and the heartbeat's removal follows the stop), or the TV leaves the lists
// while it is lost. 30 s after the end the user is told, naming the TV,
// that it may still be playing and will be stopped once it is back; once it
// takes connections again it is asked its status, without a LAUNCH, and
// sent the STOP of the application session launched there, and the loss is
// over.
TEST(ChromecastControllerSessionEndPeer, WhatALostPlayLaunchedIsStoppedWhenTheTVIsReachedAgain) {
  REQUIRE_PEER_ENVIRONMENT();
  enum class End { stop, silenceThenStop, delisted };
  const struct {
    const char* name;
    End end;
  } cases[] = {{"the user's stop during the back-off", End::stop},
               {"the heartbeat's silence, the user's stop, the heartbeat's removal", End::silenceThenStop},
               {"the TV leaves the lists while it is lost", End::delisted}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    if (row.end == End::silenceThenStop) {
      EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, true));
      ASSERT_EQ(failureTexts(tv.posted).size(), 1u);  // the loss
      ASSERT_TRUE(disconnects(tv.peer, 1));
      tv.controller->stop();
      EXPECT_FALSE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, false));
    } else {
      ASSERT_TRUE(tv.dropConnection(first));
      if (row.end == End::stop)
        tv.controller->stop();
      else
        tv.controller->disconnect();
    }
    tv.runFor(28);
    EXPECT_NE(failureTexts(tv.posted).back().first, "Den TV may still be playing");
    tv.runFor(3);
    const auto texts = failureTexts(tv.posted);
    EXPECT_EQ(texts.size(), row.end == End::delisted ? 3u : 2u);  // the loss, the end of the play
    EXPECT_EQ(texts.back().first, "Den TV may still be playing");
    EXPECT_EQ(texts.back().second, ChromecastController::kNotStoppedMessage);
    EXPECT_TRUE(tv.posted.userInfosOf(ChromecastController::kReachedAgainNotification).empty());

    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", true}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    // The next try, which comes at most the latest wait between tries later.
    tv.runUntil([&] { return !tv.peer.messagesOfType(kOCReceiverNamespace, "STOP").empty(); }, 90);
    const auto stop = tv.peer.waitFor(castMessage(kOCReceiverNamespace, "STOP"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
    const auto types = receivedTypes(tv.peer);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "LAUNCH"), 1u);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 1u);
    ASSERT_TRUE(tv.posted.waitUntil([&] {
      return !tv.posted.userInfosOfLocked(ChromecastController::kReachedAgainNotification).empty();
    }));
    const auto reached = tv.posted.userInfosOf(ChromecastController::kReachedAgainNotification);
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(*reached[0].find(ChromecastController::kFailureDeviceUUIDKey), Value("uuid-den"));
    EXPECT_EQ(*reached[0].find(ChromecastController::kFailureDeviceNameKey), Value("Den TV"));
    EXPECT_EQ(*reached[0].find(ChromecastController::kFailureDeviceHostKey), Value("127.0.0.1"));
    const Value state = standInState(tv.peer);
    EXPECT_EQ(state["app"], Value());
    EXPECT_EQ(failureTexts(tv.posted).size(), texts.size());
  }
}

// The heartbeat finds the TV of the playing session silent: the TV stays
// listed, the session's connection counts as lost (told) and is brought
// back, and the file plays on without a word more; a TV that takes no
// connection is given up after the reconnection's bounds and told, and
// only then may the heartbeat take it off the list.
TEST(ChromecastControllerSessionEndPeer, ASilentTVStaysListedUntilItsReconnectionGivesUp) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the TV answers again" : "the TV takes no connection");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    if (!answers) {
      tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
      ASSERT_TRUE(commandDone(tv.peer, "accept"));
    }
    const auto silent = tv.controller->currentSession();
    ASSERT_TRUE(silent);
    EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, true));
    // A status still read off the connection given up (the answer to a poll
    // sent before) brings nothing back.
    silent->mediaReceiverControllerMediaStatusDidUpdate(*silent->receiver(), silent->status());
    EXPECT_EQ(tv.posted.count(ChromecastController::kPlaysAgainNotification), 0u);
    ASSERT_TRUE(disconnects(tv.peer, 1));
    auto texts = failureTexts(tv.posted);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].first, "Den TV is no longer available");
    tv.runFor(2);
    EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, false));
    if (answers) {
      // The reconnection's steps wait on the fake clock: it runs until the
      // media plays again, within the reconnection's own check.
      for (int second = 0; second < 20 && tv.posted.count(ChromecastController::kPlaysAgainNotification) == 0;
           ++second)
        tv.runFor(1);
      ASSERT_EQ(tv.posted.count(ChromecastController::kPlaysAgainNotification), 1u);
      tv.runFor(30);
      EXPECT_TRUE(tv.controller->deviceManager() && tv.controller->deviceManager() != first);
      EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
      continue;
    }
    tv.runFor(76);
    EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, false));
    // The last try's slot ends 81 s after the loss: the play is given up
    // then, or a little later.
    tv.runUntil([&] { return failureTexts(tv.posted).size() >= 2; });
    texts = failureTexts(tv.posted);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[1].first, "The file stopped playing on Den TV");
    EXPECT_FALSE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, false));
  }
}

// The TV still buffers the file when the connection drops: the play
// request's 20-second check leaves the reconnection alone, whose own check,
// 20 s after it began, ends it when the media has not come back.
TEST(ChromecastControllerSessionEndPeer, APlayLostWhileBufferingIsLeftToItsReconnectionsCheck) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv("BUFFERING");
  ASSERT_TRUE(tv.peer.ready());
  auto first = tv.keep(playAndConnect(tv.controller, tv.device, tv.peer));
  ASSERT_TRUE(first);
  tv.loop.advance(std::chrono::seconds(1));  // LAUNCH
  ASSERT_TRUE(tv.posted.waitUntil([&] { return tv.controller->status() != nullptr; }));
  tv.loop.advance(std::chrono::seconds(1));  // LOAD
  ASSERT_TRUE(
      tv.posted.waitUntil([&] { return tv.posted.hasPlayerStateLocked(OCMediaPlayerState::BUFFERING); }));
  tv.loop.advance(std::chrono::seconds(8));
  tv.peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  ASSERT_TRUE(commandDone(tv.peer, "hold"));
  ASSERT_TRUE(tv.dropConnection(first));  // at 10 s; the reconnection begins at 11 s
  tv.runFor(15);                          // past the play request's 20 s
  EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
  EXPECT_NE(tv.controller->deviceManager(), nullptr);
  tv.runFor(8);  // past the reconnection's 20 s
  const auto texts = failureTexts(tv.posted);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].first, "The file stopped playing on Den TV");
  EXPECT_EQ(tv.controller->deviceManager(), nullptr);
}

// A file plays, the TV drops the connection and the reconnection brings the
// file back; the user then plays another file (at once, or after stopping
// the one that came back), and the TV never answers its LOAD on the
// reconnected connection: 20 s after that request the user is told, as of
// any start, and the session ends.
TEST(ChromecastControllerSessionEndPeer, TheNextRequestAfterAReconnectionHasItsOwnPlayCheck) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool stoppedFirst : {false, true}) {
    SCOPED_TRACE(stoppedFirst ? "after the user's stop" : "while the file that came back plays");
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    auto first = tv.playThenDrop();
    ASSERT_TRUE(first);
    tv.loop.advance(std::chrono::seconds(1));  // the reconnection
    auto second = tv.keep(connectedAnew(tv.controller, first, tv.peer));
    ASSERT_TRUE(second);
    tv.loop.advance(std::chrono::seconds(1));  // its LAUNCH, which joins the running application
    // The TV answers at the LAUNCH; the file is back once a status says it plays.
    ASSERT_TRUE(tv.posted.waitUntil([&] {
      const auto session = tv.controller->currentSession();
      return session && session->restored();
    }));
    if (stoppedFirst) {
      tv.controller->stop();
      ASSERT_TRUE(tv.peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
    }

    ASSERT_TRUE(tv.playAnotherWithItsLoadHeld());
    EXPECT_EQ(tv.controller->deviceManager(), second);
    tv.runFor(19);
    EXPECT_EQ(failureTexts(tv.posted).size(), 1u);  // the loss
    tv.runFor(1);
    const auto texts = failureTexts(tv.posted);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].first, "Den TV did not start playing");
    EXPECT_EQ(texts[1].second, ChromecastController::kNotStartedMessage);
    EXPECT_EQ(tv.controller->deviceManager(), nullptr);
  }
}

// The TV's Cast service takes no connection when the play starts (it closes
// each one at once, as while it restarts). That is no lost connection: no
// loss is told, and the start is tried again. A TV that takes a try's
// connection goes on with the start by itself, to playing, with no word;
// one that takes it late has the start's 20 s from then on (here it answers
// the LAUNCH 21 s after the request). A TV that takes none is told 20 s
// after the request as a start it did not answer, and nothing more is tried.
TEST(ChromecastControllerSessionEndPeer, AStartTheTVDoesNotTakeIsTriedAgainUntilItsCheck) {
  REQUIRE_PEER_ENVIRONMENT();
  const struct {
    const char* name;
    int takesAfter;  // seconds after the request; 0: never
    bool launchAnsweredLate;
  } cases[] = {{"taken 5 s later", 5, false},
               {"taken after 10 s, its LAUNCH answered after 20 s", 10, true},
               {"never taken", 0, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    DenTV tv;
    ASSERT_TRUE(tv.peer.ready());
    const auto requested = tv.loop.clock().now();
    const auto elapsed = [&] { return tv.loop.clock().now() - requested; };
    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
    tv.settlesTries = true;
    tv.settleTry();
    ASSERT_EQ(tv.peer.eventCount("refusedConnection"), 1u);

    if (row.takesAfter == 0) {
      tv.runFor(19);
      EXPECT_TRUE(failureTexts(tv.posted).empty());
      ASSERT_TRUE(tv.runUntil([&] { return !failureTexts(tv.posted).empty(); }, 2));
      const auto texts = failureTexts(tv.posted);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].first, "Den TV did not start playing");
      EXPECT_EQ(tv.controller->deviceManager(), nullptr);
      const size_t tries = tv.peer.eventCount("refusedConnection");
      tv.runFor(30);
      EXPECT_EQ(tv.peer.eventCount("refusedConnection"), tries);
      EXPECT_EQ(failureTexts(tv.posted).size(), 1u);
      continue;
    }
    tv.runFor(row.takesAfter);
    if (row.launchAnsweredLate) {
      tv.peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
      ASSERT_TRUE(commandDone(tv.peer, "hold"));
    }
    tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", true}});
    ASSERT_TRUE(commandDone(tv.peer, "accept"));
    if (row.launchAnsweredLate) {
      ASSERT_TRUE(tv.runUntil([&] { return tv.peer.eventCount("held") > 0; }, 15));
      ASSERT_TRUE(tv.runUntil([&] { return elapsed() >= std::chrono::seconds(21); }, 15));
      EXPECT_TRUE(failureTexts(tv.posted).empty());
      tv.peer.command(Dict{{"cmd", "release"}});
      // The media channel's first status before the clock moves to the LOAD.
      ASSERT_TRUE(tv.posted.waitUntil([&] { return tv.controller->status() != nullptr; }));
    }
    ASSERT_TRUE(tv.runUntil([&] {
      std::lock_guard lock(tv.posted.mutex);
      return tv.posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING);
    }));
    tv.runFor(30);
    EXPECT_TRUE(failureTexts(tv.posted).empty());
    EXPECT_EQ(tv.posted.count(ChromecastController::kPlaysAgainNotification), 0u);
    EXPECT_EQ(countOf(receivedTypes(tv.peer), kOCMediaNamespace, "LOAD"), 1u);
    EXPECT_NE(tv.controller->deviceManager(), nullptr);
  }
}

// The TV drops the connection of a playing file and comes back restarted,
// running nothing: the reconnection launches the receiver application anew,
// and the media does not come back; the TV answers again all the same, named
// as its loss named it. A stop then (the user's, or the
// mirroring's own check) ends the session: the application that the
// reconnection launched is stopped by its session id, and nothing of ours
// stays on the TV.
TEST(ChromecastControllerSessionEndPeer, AStopBeforeTheReconnectionBroughtThePlayBackStopsWhatItLaunched) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  auto first = tv.playThenDrop();
  ASSERT_TRUE(first);
  tv.peer.command(Dict{{"cmd", "restart"}});
  ASSERT_TRUE(commandDone(tv.peer, "restart"));
  tv.loop.advance(std::chrono::seconds(1));  // the reconnection
  auto second = tv.keep(connectedAnew(tv.controller, first, tv.peer));
  ASSERT_TRUE(second);
  tv.loop.advance(std::chrono::seconds(1));  // its LAUNCH: a new application session
  ASSERT_TRUE(tv.peer.waitFor([&](const Value&) {
    return tv.controller->currentSession() && tv.controller->currentSession()->launched();
  }));
  tv.runFor(2);  // its status request: no media
  const auto back = tv.posted.userInfosOf(ChromecastController::kPlaysAgainNotification);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceUUIDKey), Value("uuid-den"));
  EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceNameKey), Value("Den TV"));
  EXPECT_EQ(*back[0].find(ChromecastController::kFailureDeviceHostKey), Value("127.0.0.1"));
  EXPECT_FALSE(tv.controller->currentSession()->restored());

  tv.controller->stop();
  const auto stop = tv.peer.waitFor(castMessage(kOCReceiverNamespace, "STOP"));
  ASSERT_TRUE(stop);
  EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-2"));
  EXPECT_TRUE(disconnects(tv.peer, 2));
  EXPECT_EQ(standInState(tv.peer)["app"], Value());
  EXPECT_EQ(tv.controller->deviceManager(), nullptr);
}

namespace {

// Waits (real time, bounded) for what the connections' threads do.
bool eventually(const std::function<bool()>& condition) {
  for (int round = 0; round < 1000 && !condition(); ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// A file plays on Den TV, which drops the connection and takes no new one;
// the user stops: Den TV is owed the STOP of application session 1.
void oweTheStop(DenTV& tv) {
  auto first = tv.playPastTheCheck();
  ASSERT_TRUE(first);
  tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
  ASSERT_TRUE(commandDone(tv.peer, "accept"));
  ASSERT_TRUE(tv.dropConnection(first));
  tv.controller->stop();
}

std::vector<Value> receiverStops(const CastReceiverPeer& peer) {
  return peer.messagesOfType(kOCReceiverNamespace, "STOP");
}

Value sessionIdOf(const Value& message) {
  return parseJson(message["data"].stringOr("")).value_or(Value())["sessionId"];
}

}  // namespace

// The TV answers a try's GET_STATUS only after the try gave up waiting: that
// late answer goes nowhere (no STOP on the connection given up), and the
// next try stops the application session.
TEST(ChromecastControllerSessionEndPeer, ALateStatusOfAnOwedStopsAbandonedTryGoesNowhere) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  const FreshLog log;
  ASSERT_TRUE(tv.peer.ready());
  auto first = tv.playPastTheCheck();
  ASSERT_TRUE(first);
  ASSERT_TRUE(tv.dropConnection(first));
  tv.peer.command(Dict{{"cmd", "hold"}, {"type", "GET_STATUS"}});
  ASSERT_TRUE(commandDone(tv.peer, "hold"));
  tv.controller->stop();  // the try connects at once, and its GET_STATUS is held
  ASSERT_TRUE(tv.peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));
  tv.loop.runUntilIdle();
  const size_t closed = tv.peer.eventCount("disconnect");
  tv.loop.advance(ChromecastOwedStops::kAnswerLimit);
  // The try is given up from its connection's queue (which logs it): its
  // connection is to be closed on the main queue. The give-up may come while
  // the clock's advance still runs the main queue, which then closes it at
  // once: the late answer then finds no connection, which is the same end.
  ASSERT_TRUE(eventually([&] { return log.text().find("it did not tell its status") != std::string::npos; }));
  tv.peer.command(Dict{{"cmd", "release"}});
  ASSERT_TRUE(commandDone(tv.peer, "release"));
  // The answer is dealt with once a PING sent after it is answered, or once
  // the connection is found closed.
  const size_t pongs = tv.peer.messagesOfType(kOCHeartbeatNamespace, "PONG").size();
  tv.peer.command(Dict{{"cmd", "ping"}});
  ASSERT_TRUE(tv.peer.waitFor([&](const Value&) {
    return tv.peer.messagesOfType(kOCHeartbeatNamespace, "PONG").size() > pongs ||
           tv.peer.eventCount("disconnect") > closed;
  }));
  EXPECT_TRUE(receiverStops(tv.peer).empty());

  ASSERT_TRUE(tv.runUntil([&] { return !receiverStops(tv.peer).empty(); }));
  EXPECT_EQ(sessionIdOf(receiverStops(tv.peer).front()), Value("session-1"));
  ASSERT_TRUE(tv.posted.waitUntil(
      [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kReachedAgainNotification).empty(); }));
  EXPECT_EQ(standInState(tv.peer)["app"], Value());
}

// A new play is asked of the TV that is owed a STOP, and never launches
// there (the TV takes no connection; the user stops it): what the lost play
// launched is still stopped once the TV takes connections again.
TEST(ChromecastControllerSessionEndPeer, AnOwedStopIsForgivenOnlyWhenTheTVAnswersANewPlaysLaunch) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  ASSERT_NO_FATAL_FAILURE(oweTheStop(tv));
  tv.runFor(2);
  tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
  tv.runFor(3);
  tv.controller->stop();
  tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", true}});
  ASSERT_TRUE(commandDone(tv.peer, "accept"));
  ASSERT_TRUE(tv.runUntil([&] { return !receiverStops(tv.peer).empty(); }, 60));
  EXPECT_EQ(sessionIdOf(receiverStops(tv.peer).front()), Value("session-1"));
  EXPECT_EQ(countOf(receivedTypes(tv.peer), kOCReceiverNamespace, "LAUNCH"), 1u);
  EXPECT_EQ(standInState(tv.peer)["app"], Value());
}

// The tries of an owed STOP come at growing intervals: in five minutes of a
// TV that takes no connection, a handful, not one every five seconds.
TEST(ChromecastControllerSessionEndPeer, TheTriesOfAnOwedStopAreSpacedOut) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  ASSERT_NO_FATAL_FAILURE(oweTheStop(tv));
  const size_t before = tv.peer.eventCount("refusedConnection");
  for (int second = 0; second < 300; ++second) {
    // A refused connection comes back within this second of real time.
    tv.loop.advance(std::chrono::seconds(1));
    tv.peer.waitFor([](const Value&) { return false; }, std::chrono::milliseconds(20));
    tv.loop.runUntilIdle();
  }
  // At once, then 5, 10, 20, 40, 80 and 160 s after each failure.
  const size_t tries = tv.peer.eventCount("refusedConnection") - before;
  EXPECT_GE(tries, 3u);
  EXPECT_LE(tries, 8u);
}

// The user's stop is sent on a connection that the TV no longer answers (it
// went silent, and the heartbeat has not noticed yet): 5 s without the
// STOP's answer end the session, and what it launched is owed a STOP, which
// a connection of its own delivers once the TV answers again.
TEST(ChromecastControllerSessionEndPeer, AStopTheTVDoesNotAnswerIsOwed) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  auto first = tv.playPastTheCheck();
  ASSERT_TRUE(first);
  tv.peer.command(Dict{{"cmd", "silent"}, {"enabled", true}});
  ASSERT_TRUE(commandDone(tv.peer, "silent"));
  const auto playing = tv.controller->currentSession();
  ASSERT_TRUE(playing);
  tv.controller->stop();
  ASSERT_TRUE(tv.peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
  // The answer to a poll the TV read before the STOP, still PLAYING, does
  // not answer the STOP.
  playing->mediaReceiverControllerMediaStatusDidUpdate(*playing->receiver(), playing->status());
  tv.runFor(4);
  EXPECT_EQ(tv.controller->deviceManager(), first);
  tv.runFor(1);
  EXPECT_EQ(tv.controller->deviceManager(), nullptr);
  tv.peer.command(Dict{{"cmd", "silent"}, {"enabled", false}});
  ASSERT_TRUE(commandDone(tv.peer, "silent"));
  ASSERT_TRUE(tv.runUntil([&] { return !receiverStops(tv.peer).empty(); }, 60));
  EXPECT_EQ(sessionIdOf(receiverStops(tv.peer).front()), Value("session-1"));
  EXPECT_EQ(standInState(tv.peer)["app"], Value());
}

// The TV owed a STOP comes back at another address, and another host, which
// takes connections but does not describe itself as that TV, answers at its
// old one: the STOP goes to the TV where it is listed now, checked by its
// description, and the other host is sent nothing.
TEST(ChromecastControllerSessionEndPeer, AnOwedStopFollowsTheTVToItsNewAddressAndNoOtherHost) {
  REQUIRE_PEER_ENVIRONMENT();
  DenTV tv;
  ASSERT_TRUE(tv.peer.ready());
  ASSERT_NO_FATAL_FAILURE(oweTheStop(tv));
  const Dict running{{"appId", CRVNSettings::kCastReceiverAppIDDefault},
                     {"displayName", "Stand-in"},
                     {"sessionId", "session-1"},
                     {"transportId", "web-5"}};
  CastReceiverPeer back({.host = "127.0.0.2",
                         .appId = CRVNSettings::kCastReceiverAppIDDefault,
                         .name = "Den TV",
                         .uuid = "uuid-den"});
  ASSERT_TRUE(back.ready());
  back.command(Dict{{"cmd", "app"}, {"app", running}});
  ASSERT_TRUE(commandDone(back, "app"));
  // The host at the TV's old address is another one now, running what the TV ran.
  CastReceiverPeer& stranger = tv.peer;
  stranger.command(Dict{{"cmd", "description"}, {"uuid", "uuid-stranger"}});
  ASSERT_TRUE(commandDone(stranger, "description"));
  stranger.command(Dict{{"cmd", "app"}, {"app", running}});
  ASSERT_TRUE(commandDone(stranger, "app"));
  stranger.command(Dict{{"cmd", "accept"}, {"enabled", true}});
  ASSERT_TRUE(commandDone(stranger, "accept"));
  const size_t connections = stranger.eventCount("connect");
  const size_t messages = stranger.messages().size();
  // Den TV is found at its new address, and listed.
  tv.controller->setIsLocalAddress([](const std::string&) { return true; });
  tv.controller->setRendererRegistry({.addMediaRenderer = [](std::shared_ptr<CRVNRendererDevice>) {},
                                      .removeDeviceWithUUID = [](const std::string&, const std::string&) {}});
  tv.controller->scanChromecastDevices();
  auto found = std::make_shared<OCDevice>("127.0.0.2", 8009);
  found->friendlyName = "Chromecast-den";
  tv.controller->receivers()->deviceDidComeOnline(found);

  ASSERT_TRUE(tv.runUntil([&] { return !receiverStops(back).empty(); }, 60));
  EXPECT_EQ(sessionIdOf(receiverStops(back).front()), Value("session-1"));
  EXPECT_EQ(standInState(back)["app"], Value());
  EXPECT_EQ(stranger.eventCount("connect"), connections);
  EXPECT_EQ(stranger.messages().size(), messages);
  EXPECT_NE(standInState(stranger)["app"], Value());
  ASSERT_TRUE(tv.posted.waitUntil(
      [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kReachedAgainNotification).empty(); }));
  const auto reached = tv.posted.userInfosOf(ChromecastController::kReachedAgainNotification);
  EXPECT_EQ(*reached[0].find(ChromecastController::kFailureDeviceUUIDKey), Value("uuid-den"));
  tv.controller->stopScanningChromecastDevices();
}

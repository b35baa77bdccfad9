// The device manager and its channels against the Cast receiver stand-in
// (tests/peers/cast, npm castv2) on loopback of a private network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "platform/values/Json.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::castMessage;
using crvn::test::CastReceiverPeer;

namespace {

constexpr char kApp[] = "5C3F1A7E";

// Plays the Cast controller's part: registers a receiver channel when the
// connection is up, and records every callback.
class Session : public OCDeviceManagerDelegate, public OCDefaultMediaReceiverControllerDelegate {
 public:
  void deviceManagerDidConnect(OCDeviceManager& manager) override {
    receiver = OCDefaultMediaReceiverController::init();
    receiver->setChromecastAppID(kApp);
    receiver->setDelegate(self.lock());
    manager.addChannel(receiver);
    bump(connects);
  }
  void deviceManagerDidFailToConnectWithError(OCDeviceManager&,
                                              const std::optional<OCError>& error) override {
    std::lock_guard lock(mutex);
    failures.push_back(error);
    changed.notify_all();
  }
  void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController&,
                                              const OCMediaReceiverStatus&) override {}
  void applicationFailedToLaunchWithError(const std::optional<Value>&) override {}
  void applicationDidLaunchSuccessfully() override {
    loadBeforeStatus =
        receiver->mediaChannel()->loadMedia(OCMediaInformation("http://x/", 2, "video/mp4", {}, 0));
    bump(launches);
  }
  void mediaDidLoadSuccessfully(int64_t sessionID, int64_t) override {
    loadedSession = sessionID;
    bump(loads);
  }
  void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController&,
                                                   std::shared_ptr<const OCMediaStatus> status) override {
    std::lock_guard lock(mutex);
    lastState = status ? status->playerState() : OCMediaPlayerState::Other;
    ++mediaStatuses;
    changed.notify_all();
  }

  void bump(int& counter) {
    std::lock_guard lock(mutex);
    ++counter;
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
  }

  std::weak_ptr<Session> self;
  std::shared_ptr<OCDefaultMediaReceiverController> receiver;
  std::mutex mutex;
  std::condition_variable changed;
  int connects = 0, launches = 0, loads = 0, mediaStatuses = 0;
  int64_t loadBeforeStatus = 0, loadedSession = 0;
  OCMediaPlayerState lastState = OCMediaPlayerState::Other;
  std::vector<std::optional<OCError>> failures;
};

std::shared_ptr<Session> makeSession() {
  auto session = std::make_shared<Session>();
  session->self = session;
  return session;
}

std::shared_ptr<OCDeviceManager> connectTo(const std::string& host, uint32_t port,
                                           const std::shared_ptr<Session>& session) {
  auto manager =
      OCDeviceManager::initWithDevice(std::make_shared<OCDevice>(host, port), "com.corvanetv.test");
  manager->setDelegate(session);
  manager->connect();
  return manager;
}

#define REQUIRE_PEER_ENVIRONMENT()                                                     \
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted"; \
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason

size_t countOf(const CastReceiverPeer& peer, const char* ns, const char* type) {
  return peer.messagesOfType(ns, type).size();
}

}  // namespace

TEST(OCDeviceManagerPeer, FirstFramesArePingThenConnectAndEveryPingGetsOnePong) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCConnectionNamespace, "CONNECT")));
  auto messages = peer.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0]["namespace"], Value(kOCHeartbeatNamespace));
  EXPECT_EQ(messages[0]["data"], Value(R"({"type":"PING"})"));
  EXPECT_EQ(messages[0]["source"], Value("sender-0"));
  EXPECT_EQ(messages[0]["destination"], Value("receiver-0"));
  EXPECT_EQ(messages[1]["namespace"], Value(kOCConnectionNamespace));
  auto connectEvent = peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "connect"; });
  ASSERT_TRUE(connectEvent);
  EXPECT_NE((*connectEvent)["protocol"].stringOr(""), "TLSv1");
  EXPECT_NE((*connectEvent)["protocol"].stringOr(""), "TLSv1.1");

  peer.command(Dict{{"cmd", "ping"}});
  peer.command(Dict{{"cmd", "ping"}});
  ASSERT_TRUE(peer.waitFor([&](const Value&) { return countOf(peer, kOCHeartbeatNamespace, "PONG") >= 2; }));
  // A round trip after the two answers: no third PONG came in between.
  manager->requestDeviceStatus();
  ASSERT_TRUE(peer.waitFor(castMessage(kOCReceiverNamespace, "GET_STATUS")));
  EXPECT_EQ(countOf(peer, kOCHeartbeatNamespace, "PONG"), 2u);
  EXPECT_EQ(countOf(peer, kOCHeartbeatNamespace, "PING"), 1u);
}

TEST(OCDeviceManagerPeer, LaunchConnectsToTheTransportLoadsAndPollsWhilePlaying) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  ASSERT_TRUE(manager->launchApplication(kApp));

  auto launch = peer.waitFor(castMessage(kOCReceiverNamespace, "LAUNCH"));
  ASSERT_TRUE(launch);
  auto launchJson = parseJson((*launch)["data"].stringOr("")).value_or(Value());
  EXPECT_EQ(launchJson["requestId"], Value(1));
  EXPECT_EQ(launchJson["appId"], Value(kApp));

  // The stand-in's RECEIVER_STATUS lists the application: CONNECT to its
  // transport from the controller's own sender id, then GET_STATUS.
  ASSERT_TRUE(session->waitUntil([&] { return session->launches == 1; }));
  auto transportConnect = peer.waitFor([](const Value& e) {
    return castMessage(kOCConnectionNamespace, "CONNECT")(e) && e["destination"].stringOr("") == "web-5";
  });
  ASSERT_TRUE(transportConnect);
  EXPECT_EQ((*transportConnect)["source"], Value(session->receiver->senderId()));
  auto getStatus = peer.waitFor(castMessage(kOCMediaNamespace, "GET_STATUS"));
  ASSERT_TRUE(getStatus);
  EXPECT_EQ((*getStatus)["destination"], Value("web-5"));
  EXPECT_EQ(session->loadBeforeStatus, -1);

  ASSERT_TRUE(session->waitUntil([&] { return session->mediaStatuses == 1; }));
  session->receiver->loadMediaFromURL("http://127.0.0.1:8080/spiegel?alias=CAST&chunked=true", "video/mp4",
                                      true);
  auto load = peer.waitFor(castMessage(kOCMediaNamespace, "LOAD"));
  ASSERT_TRUE(load);
  auto loadJson = parseJson((*load)["data"].stringOr("")).value_or(Value());
  EXPECT_EQ(loadJson["media"]["contentId"], Value("http://127.0.0.1:8080/spiegel?alias=CAST&chunked=true"));
  EXPECT_EQ(loadJson["autoplay"], Value(true));
  ASSERT_TRUE(session->waitUntil([&] { return session->loads == 1 && session->mediaStatuses == 2; }));
  EXPECT_EQ(session->loadedSession, 1);
  EXPECT_EQ(session->lastState, OCMediaPlayerState::PLAYING);

  // While PLAYING: one GET_STATUS a second after each status.
  for (int round = 0; round < 3; ++round) {
    manager->executeWorkAndWait([] {});  // the follow-up of the last status is scheduled
    const size_t before = countOf(peer, kOCMediaNamespace, "GET_STATUS");
    const int statuses = session->mediaStatuses;
    loop.advance(seconds(0.5));
    manager->executeWorkAndWait([] {});
    loop.advance(seconds(0.5));
    ASSERT_TRUE(
        peer.waitFor([&](const Value&) { return countOf(peer, kOCMediaNamespace, "GET_STATUS") > before; }));
    ASSERT_TRUE(session->waitUntil([&] { return session->mediaStatuses > statuses; }));
    EXPECT_EQ(countOf(peer, kOCMediaNamespace, "GET_STATUS"), before + 1);
  }
}

TEST(OCDeviceManagerPeer, StopQueuedBeforeDisconnectIsWritten) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  EXPECT_TRUE(manager->stopApplicationWithSessionID("session-1"));
  manager->disconnect();
  EXPECT_TRUE(peer.waitFor(castMessage(kOCReceiverNamespace, "STOP")));
  EXPECT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "disconnect"; }));
}

// The close at the program's end: a stop queued behind work that holds the
// queue is not written while the work lasts; once it is, the connection
// closes after it, and the stand-in reads the stop before the close.
TEST(OCDeviceManagerPeer, TheCloseAtTheEndWritesTheQueuedStopFirst) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCConnectionNamespace, "CONNECT")));

  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  manager->executeWork([held] { held.wait(); });
  EXPECT_TRUE(manager->stopApplicationWithSessionID("session-1"));
  EXPECT_FALSE(manager->closeAfterWrites(std::chrono::milliseconds(100)));
  EXPECT_TRUE(peer.messagesOfType(kOCReceiverNamespace, "STOP").empty());
  release.set_value();
  EXPECT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "disconnect"; }));
  EXPECT_EQ(peer.messagesOfType(kOCReceiverNamespace, "STOP").size(), 1u);
  // Closed: a second close ends at once, and nothing more is sent.
  EXPECT_TRUE(manager->closeAfterWrites(std::chrono::seconds(10)));
  const size_t statuses = countOf(peer, kOCReceiverNamespace, "GET_STATUS");
  manager->requestDeviceStatus();
  EXPECT_TRUE(manager->closeAfterWrites(std::chrono::seconds(10)));
  EXPECT_EQ(countOf(peer, kOCReceiverNamespace, "GET_STATUS"), statuses);
  EXPECT_EQ(peer.eventCount("connect"), 1u);
}

// The stand-in itself: an answer it holds, released after its sender has
// gone, is reported undelivered, and the stand-in serves the next sender.
TEST(OCDeviceManagerPeer, TheStandInReleasesAHeldAnswerAfterItsSenderHasGone) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "hold"; }));
  ASSERT_TRUE(manager->launchApplication(kApp));
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));
  manager->disconnect();
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "disconnect"; }));

  peer.command(Dict{{"cmd", "release"}});
  auto undelivered = peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "undelivered"; });
  ASSERT_TRUE(undelivered);
  EXPECT_EQ((*undelivered)["type"], Value("LAUNCH"));
  auto next = makeSession();
  auto nextManager = connectTo("127.0.0.1", 8009, next);
  EXPECT_TRUE(next->waitUntil([&] { return next->connects == 1; }));
  EXPECT_TRUE(peer.waitFor([&](const Value&) { return peer.eventCount("connect") == 2; }));
  nextManager->disconnect();
}

TEST(OCDeviceManagerPeer, ClosedSocketReportsFailureWithoutError) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  peer.command(Dict{{"cmd", "close"}});
  ASSERT_TRUE(session->waitUntil([&] { return !session->failures.empty(); }));
  EXPECT_FALSE(session->failures[0].has_value());
}

// A longer message than the buffer holds is skipped and the stream stays in
// step; frames that do not decode (a hostile receiver sends them by the
// thousand) end the connection with one failure.
TEST(OCDeviceManagerPeer, OversizedFrameIsSkippedButFramesThatDoNotDecodeEndTheConnection) {
  REQUIRE_PEER_ENVIRONMENT();
  crvn::test::TempHome home;
  CastReceiverPeer peer({.appId = kApp});
  ASSERT_TRUE(peer.ready());
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return session->connects == 1; }));
  std::string hex = "00001770";  // 6000 bytes follow
  for (int i = 0; i < 6000; ++i) hex += "0a";
  peer.command(Dict{{"cmd", "raw"}, {"hex", hex}});
  peer.command(Dict{{"cmd", "ping"}});
  ASSERT_TRUE(peer.waitFor([&](const Value&) { return countOf(peer, kOCHeartbeatNamespace, "PONG") >= 1; }));
  {
    std::lock_guard lock(session->mutex);
    EXPECT_TRUE(session->failures.empty());
  }

  hex.clear();
  for (int i = 0; i < 5000; ++i) hex += "0000000108";  // a 1-byte message that does not decode
  peer.command(Dict{{"cmd", "raw"}, {"hex", hex}});
  EXPECT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "disconnect"; }));
  ASSERT_TRUE(session->waitUntil([&] { return !session->failures.empty(); }));
  manager->executeWorkAndWait([] {});  // whatever the stream still held has been handled
  std::lock_guard lock(session->mutex);
  EXPECT_EQ(session->failures.size(), 1u);
}

TEST(OCDeviceManagerPeer, RefusedConnectionReportsTheStreamError) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::TempHome home;
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  ASSERT_TRUE(session->waitUntil([&] { return !session->failures.empty(); }));
  ASSERT_TRUE(session->failures[0].has_value());
  EXPECT_EQ(session->failures[0]->domain, "stream");
  EXPECT_EQ(session->failures[0]->code, 8);
  EXPECT_EQ(session->failures[0]->localizedDescription, "Failed to open stream");
  EXPECT_EQ(session->connects, 0);
}

TEST(OCDeviceManagerPeer, SilentPeerTimesOutWithTheStreamError) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8009);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  auto session = makeSession();
  auto manager = connectTo("127.0.0.1", 8009, session);
  const int accepted = accept(listener, nullptr, nullptr);  // the handshake waits for an answer
  ASSERT_GE(accepted, 0);
  manager->executeWorkAndWait([] {});
  loop.advance(seconds(9.9));
  manager->executeWorkAndWait([] {});
  EXPECT_TRUE(session->failures.empty());
  loop.advance(seconds(0.1));
  ASSERT_TRUE(session->waitUntil([&] { return !session->failures.empty(); }));
  ASSERT_TRUE(session->failures[0].has_value());
  EXPECT_EQ(session->failures[0]->domain, "stream");
  close(accepted);
  close(listener);
}

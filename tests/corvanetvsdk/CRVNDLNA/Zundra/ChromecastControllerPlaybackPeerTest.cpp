// The Cast controller's play request against the receiver stand-in, on
// loopback of a private network namespace, without discovery: the 20-second
// check of a request whose media never plays (on the fake clock), and the
// screen stream that the stand-in fetches from the local streaming server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/streaming/CMAFFragmentFrame.h"
#include "corvanetvsdk/streaming/CRVNHTTPServer.h"
#include "corvanetvsdk/streaming/CRVNStreamHost.h"
#include "corvanetvsdk/streaming/CRVNStreamRoutes.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/CmafFixture.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreePorts.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

// A main queue of its own thread for the test, the previous one back after.
struct MainQueueScope {
  MainQueueScope() : previous(mainQueuePtr()) { setMainQueue(SerialQueue::create("test-main")); }
  ~MainQueueScope() { setMainQueue(previous); }
  std::shared_ptr<DispatchQueue> previous;
};

// A host delegate that hands out the fixture's stream, initialization segment
// first, then every fragment, over and over with rising sequence numbers.
class LoopingCMAFDelegate : public CorvaneTVDelegate {
 public:
  struct Fragment {
    Data bytes;
    int64_t startCTS = 0, duration = 0, sequenceNumber = 0, flags = 0;
  };
  explicit LoopingCMAFDelegate(std::vector<Fragment> script) : script_(std::move(script)) {}

  const std::vector<Fragment>& script() const { return script_; }
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength;
  }
  void readCMAFFragmentsOfMaxLength(uint64_t, CMAFCompletion completion) override {
    Fragment next;
    {
      std::lock_guard lock(mutex_);
      const size_t index = pulls_++;
      next = script_[index % script_.size()];
      next.sequenceNumber += int64_t(index / script_.size() * script_.size());
    }
    completion(next.bytes, next.startCTS, next.duration, next.sequenceNumber, next.flags);
  }

 private:
  const std::vector<Fragment> script_;
  std::mutex mutex_;
  size_t pulls_ = 0;
};

class DelegateHost : public CRVNStreamHost {
 public:
  explicit DelegateHost(CorvaneTVDelegate* delegate) : delegate_(delegate) {}
  CorvaneTVDelegate* delegate() override { return delegate_; }

 private:
  CorvaneTVDelegate* delegate_;
};

// The local streaming server on the namespace's loopback with the host above;
// stopped, and the host removed, with the object.
struct LocalStreamingServer {
  std::shared_ptr<CRVNHTTPServer> server;
  std::string error;

  explicit LocalStreamingServer(CorvaneTVDelegate* delegate) {
    CRVNStreamHost::install(std::make_shared<DelegateHost>(delegate));
    server = CRVNHTTPServer::create();
    server->setInterface("127.0.0.1");
    const uint16_t port = crvn::test::freePortRange(1);
    server->setPortRange(port, port);
    std::error_code failure;
    if (!server->start(failure)) error = failure.message().empty() ? "not started" : failure.message();
  }
  ~LocalStreamingServer() {
    server->stop();
    // Connections end on their own threads; let them go before the host does.
    for (int i = 0; i < 5000 && server->numberOfHTTPConnections() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CRVNStreamHost::install(nullptr);
    CRVNStreamRoutes::install(nullptr);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

Data unmask(const Data& bytes) {
  Data out(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = uint8_t(bytes[i] ^ CRVNSettings::CMAFFrameMask);
  return out;
}

}  // namespace

// Media that never reports PLAYING or PAUSED: 20 s after the play request the
// check ends the session (not at 19.9 s): the media's STOP, then the STOP of
// the application session that the LAUNCH answer named, then the connection
// closes; the user is told that the TV did not start playing, and the end of
// the session is posted as a state notification without user information.
TEST(ChromecastControllerPlaybackPeer,
     MediaThatNeverPlaysIsStoppedAndDisconnectedTwentySecondsAfterTheRequest) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .loadState = "BUFFERING"});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  device->setFriendlyName("Den TV");

  // t = 0: the request; the connection comes up in real time, the clock stands.
  auto manager = playAndConnect(controller, device, peer);
  ASSERT_TRUE(manager);

  // t = 1 s: LAUNCH; the stand-in launches, the media channel asks for status.
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCReceiverNamespace, "LAUNCH")));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "GET_STATUS")));
  // The first status reply gives the media channel its status (LOAD needs one).
  ASSERT_TRUE(posted.waitUntil([&] { return controller->status() != nullptr; }));

  // t = 2 s: LOAD; the stand-in answers BUFFERING and stays there.
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "LOAD")));
  ASSERT_TRUE(posted.waitUntil([&] { return posted.hasPlayerStateLocked(OCMediaPlayerState::BUFFERING); }));

  // t = 19.9 s: nothing yet.
  loop.advance(std::chrono::milliseconds(17900));
  ASSERT_TRUE(flushSender(peer));
  auto types = receivedTypes(peer);
  EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), 0u);
  EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 0u);
  EXPECT_EQ(countOf(types, kOCConnectionNamespace, "CLOSE"), 0u);
  EXPECT_EQ(peer.eventCount("disconnect"), 0u);
  EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 0u);
  EXPECT_EQ(controller->deviceManager(), manager);
  EXPECT_TRUE(manager->connected());

  // t = 20 s: the check: media STOP, then the application's STOP, then the connection closes.
  loop.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 1u);
  EXPECT_EQ(controller->deviceManager(), nullptr);
  ASSERT_TRUE(peer.waitFor([](const Value& event) { return event["event"].stringOr("") == "disconnect"; }));
  types = receivedTypes(peer);
  const auto position = [&](const std::string& ns, const std::string& type) {
    return std::find(types.begin(), types.end(), ns + " " + type) - types.begin();
  };
  EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), 1u);
  EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 1u);
  EXPECT_LT(position(kOCMediaNamespace, "STOP"), position(kOCReceiverNamespace, "STOP"));
  const auto stops = peer.messagesOfType(kOCReceiverNamespace, "STOP");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(parseJson(stops[0]["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));

  const auto failures = posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
            "Den TV did not start playing");
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureAlertMessageKey)->stringOr(""),
            ChromecastController::kNotStartedMessage);
  EXPECT_EQ(*failures[0].find(ChromecastController::kFailureDeviceLostKey), Value(false));

  // Nothing more of that session afterwards.
  loop.advance(std::chrono::seconds(30));
  EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 1u);
  EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 1u);

  controller.reset();
  manager->executeWorkAndWait([] {});
}

// The screen stream: the LOADed "/spiegel" URL of our streaming server, fetched
// by the stand-in, carries the host's CMAF fragments as masked frames, byte for
// byte.
TEST(ChromecastControllerPlaybackPeer, ReceiverFetchesTheScreenStreamFromTheLocalServer) {
  REQUIRE_PEER_ENVIRONMENT();
  const auto& stream = crvn::test::CmafFixture::shared();
  ASSERT_TRUE(stream.ok()) << stream.error;
  std::vector<LoopingCMAFDelegate::Fragment> script{{stream.initSegment, 0, 0, 0, 4}};
  for (size_t i = 0; i < stream.fragments.size(); ++i)
    script.push_back({stream.fragments[i], int64_t(i) * 1000000000, 1000000000, int64_t(i + 1), 1});
  LoopingCMAFDelegate delegate(script);
  size_t expected = 0;
  for (const auto& fragment : script) expected += CMAFFragmentFrame::kHeaderLength + fragment.bytes.size();

  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::TempDir saved;
  MainQueueScope main;
  LocalStreamingServer local(&delegate);
  ASSERT_TRUE(local.error.empty()) << local.error;
  Posted posted;
  auto controller = ChromecastController::create(mainQueuePtr());
  const std::string serverURL = local.url();
  controller->setServerURLSource([serverURL] { return std::optional<std::string>(serverURL); });
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);

  const auto file = (saved.path() / "spiegel.bin").string();
  peer.command(Dict{{"cmd", "fetch"}, {"file", file}, {"bytes", static_cast<int64_t>(expected)}});
  ASSERT_TRUE(peer.waitFor([](const Value& event) {
    return event["event"].stringOr("") == "done" && event["cmd"].stringOr("") == "fetch";
  }));
  controller->playOnDevice(device, "mirror://RizEvuzed?alias=CAST", "CorvaneTV", nullptr);

  auto load = peer.waitFor(castMessage(kOCMediaNamespace, "LOAD"), std::chrono::seconds(20));
  ASSERT_TRUE(load);
  const auto media = parseJson((*load)["data"].stringOr("")).value_or(Value())["media"];
  EXPECT_EQ(media["contentId"],
            Value(CRVNStreamToken::appendedTo(serverURL + "/spiegel?alias=CAST&chunked=true",
                                              CRVNStreamToken::screenToken())));
  EXPECT_EQ(media["contentType"], Value("video/mp4"));

  auto fetched = peer.waitFor([](const Value& event) { return event["event"].stringOr("") == "fetched"; },
                              std::chrono::seconds(20));
  ASSERT_TRUE(fetched);
  EXPECT_EQ((*fetched)["error"], Value()) << (*fetched)["error"].stringOr("");
  EXPECT_EQ((*fetched)["status"], Value(200));
  EXPECT_EQ((*fetched)["bytes"], Value(static_cast<int64_t>(expected)));

  std::ifstream in(file, std::ios::binary);
  const Data received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(received.size(), expected);
  const Data bytes = unmask(received);
  size_t offset = 0;
  for (const auto& sent : script) {
    size_t consumed = 0;
    const auto frame = CMAFFragmentFrame::parse(bytes.data() + offset, bytes.size() - offset, consumed);
    ASSERT_TRUE(frame) << "no whole frame at byte " << offset;
    EXPECT_EQ(frame->fragment, sent.bytes);
    EXPECT_EQ(frame->sequenceNumber, uint64_t(sent.sequenceNumber));
    EXPECT_EQ(frame->flags, uint64_t(sent.flags));
    EXPECT_EQ(frame->startCTS, uint64_t(sent.startCTS));
    EXPECT_EQ(frame->duration, uint64_t(sent.duration));
    offset += consumed;
  }
  EXPECT_EQ(offset, expected);

  controller->disconnect();
  EXPECT_TRUE(peer.waitFor(castMessage(kOCReceiverNamespace, "STOP")));
  auto manager = controller->deviceManager();
  controller.reset();
  if (manager) manager->executeWorkAndWait([] {});
}

// A receiver that goes silent during a play (standby, Wi-Fi lost) leaves
// its connection open: when its heartbeat gives up, the session's loss is
// told at once, naming the TV as the device lists do (not by its service
// name) and saying which device it is; a silent receiver without a session
// is only dropped from the list.
TEST(ChromecastControllerPlaybackPeer, ASilentReceiverOfTheSessionIsReportedLost) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  const auto receiver = [&](const char* host, const char* serviceName, const char* name, const char* uuid) {
    auto record = std::make_shared<OCDevice>(host, 8009);
    record->friendlyName = serviceName;
    auto device = ChromecastDevice::initWithDevice(record, controller);
    device->setFriendlyName(name);  // as the description gives it
    device->setUuid(uuid);
    return device;
  };
  auto den = receiver("127.0.0.1", "Chromecast-0123456789abcdef0123456789abcdef", "Den TV", "uuid-den");
  auto kitchen =
      receiver("127.0.0.2", "Chromecast-fedcba9876543210fedcba9876543210", "Kitchen TV", "uuid-kitchen");

  auto manager = playToPlaying(controller, den, peer, posted, loop);
  ASSERT_TRUE(manager);

  controller->chromecastDeviceDidStopAnswering(kitchen, true);
  EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
  controller->chromecastDeviceDidStopAnswering(den, true);
  const auto failures = posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
            "Den TV is no longer available");
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureAlertMessageKey)->stringOr(""),
            ChromecastController::kLostReceiverMessage);
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureDeviceUUIDKey)->stringOr(""), "uuid-den");

  controller.reset();
  manager->executeWorkAndWait([] {});
}

// A stop at any moment of a session's start ends it on the receiver: nothing
// more of the start is sent, a LAUNCH still unanswered is followed by the
// STOP of the session it launched once the receiver answers it (never
// before), a LOAD unanswered by that STOP at once, and a play request right
// after starts anew at once. Steps run on the fake clock; the
// stand-in holds its answer where a moment needs one in flight.
TEST(ChromecastControllerPlaybackPeer, AStopAtAnyMomentOfTheStartEndsItAndTheNextPlayStartsAtOnce) {
  REQUIRE_PEER_ENVIRONMENT();
  enum class Moment { beforeLaunch, launchInFlight, betweenLaunchAndLoad, loadInFlight, afterLoad };
  const struct {
    const char* name;
    Moment moment;
    const char* held;      // the answer the stand-in holds, or none
    size_t receiverStops;  // what reaches the stand-in after the stop
    size_t mediaStops;
    bool connectionEnds;
  } cases[] = {
      {"before the LAUNCH", Moment::beforeLaunch, nullptr, 0, 0, true},
      {"LAUNCH unanswered", Moment::launchInFlight, "LAUNCH", 1, 0, true},
      {"between LAUNCH and LOAD", Moment::betweenLaunchAndLoad, nullptr, 1, 0, true},
      // The application session is known: its STOP ends the media too, at once.
      {"LOAD unanswered", Moment::loadInFlight, "LOAD", 1, 0, true},
      {"just after the LOAD", Moment::afterLoad, nullptr, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
    ASSERT_TRUE(peer.ready());
    crvn::test::TempHome home;
    crvn::test::FakeMainLoop loop;
    Posted posted;
    auto controller = controllerServedAtLoopback();
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    const auto count = [&](const std::string& ns, const std::string& type) {
      return countOf(receivedTypes(peer), ns, type);
    };
    const auto waitForCount = [&](const std::string& ns, const std::string& type, size_t n) {
      return peer.waitFor([&](const Value&) { return count(ns, type) >= n; }).has_value();
    };
    if (c.held) {
      peer.command(Dict{{"cmd", "hold"}, {"type", c.held}});
      ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "hold"; }));
    }

    auto first = playAndConnect(controller, device, peer);
    ASSERT_TRUE(first);
    if (c.moment != Moment::beforeLaunch) {
      loop.advance(std::chrono::seconds(1));  // LAUNCH
      ASSERT_TRUE(waitForCount(kOCReceiverNamespace, "LAUNCH", 1));
    }
    if (c.moment == Moment::betweenLaunchAndLoad || c.moment == Moment::loadInFlight ||
        c.moment == Moment::afterLoad) {
      ASSERT_TRUE(posted.waitUntil([&] { return controller->status() != nullptr; }));  // launched
    }
    if (c.moment == Moment::loadInFlight || c.moment == Moment::afterLoad) {
      loop.advance(std::chrono::seconds(1));  // LOAD
      ASSERT_TRUE(waitForCount(kOCMediaNamespace, "LOAD", 1));
    }
    if (c.held) {
      ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));
    }
    if (c.moment == Moment::afterLoad) {
      ASSERT_TRUE(posted.waitUntil([&] { return posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING); }));
    }

    controller->stop();
    loop.advance(std::chrono::seconds(3));  // the start's remaining steps would be due by now
    if (c.moment == Moment::launchInFlight) {
      // Nothing is stopped before the receiver has said which session it launched.
      ASSERT_TRUE(flushSender(peer));
      EXPECT_EQ(count(kOCReceiverNamespace, "STOP") + count(kOCMediaNamespace, "STOP"), 0u);
    }
    if (c.moment == Moment::loadInFlight) {
      // A quit now leaves nothing started: the STOP has gone before the answer.
      EXPECT_TRUE(controller->finishEndedSessionsBeforeQuit(std::chrono::seconds(3)));
      EXPECT_TRUE(waitForCount(kOCReceiverNamespace, "STOP", 1));
    }
    if (c.held) peer.command(Dict{{"cmd", "release"}});
    if (c.receiverStops) {
      EXPECT_TRUE(waitForCount(kOCReceiverNamespace, "STOP", c.receiverStops));
    }
    if (c.mediaStops) {
      EXPECT_TRUE(waitForCount(kOCMediaNamespace, "STOP", c.mediaStops));
    }
    if (c.connectionEnds) {
      EXPECT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "disconnect"; }));
    } else {
      EXPECT_TRUE(flushSender(peer));
    }
    auto types = receivedTypes(peer);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "LAUNCH"), c.moment == Moment::beforeLaunch ? 0u : 1u);
    EXPECT_EQ(countOf(types, kOCMediaNamespace, "LOAD"),
              c.moment == Moment::loadInFlight || c.moment == Moment::afterLoad ? 1u : 0u);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), c.receiverStops);
    EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), c.mediaStops);
    EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 0u);

    // The next play request: on the kept connection its LOAD goes at once; on
    // a new one the LAUNCH comes a second after the connection, the LOAD a
    // second after the launch.
    const size_t launches = countOf(types, kOCReceiverNamespace, "LAUNCH");
    const size_t loads = countOf(types, kOCMediaNamespace, "LOAD");
    const size_t statusRequests = countOf(types, kOCMediaNamespace, "GET_STATUS");
    controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
    if (c.connectionEnds) {
      ASSERT_TRUE(peer.waitFor([&](const Value&) {
        auto manager = controller->deviceManager();
        return manager && manager != first && manager->connected();
      }));
      controller->deviceManager()->executeWorkAndWait([] {});  // the launch is armed
      loop.advance(std::chrono::seconds(1));
      ASSERT_TRUE(waitForCount(kOCReceiverNamespace, "LAUNCH", launches + 1));
      // Launched once the media channel asks for status; its answer lets the LOAD go.
      ASSERT_TRUE(waitForCount(kOCMediaNamespace, "GET_STATUS", statusRequests + 1));
      ASSERT_TRUE(flushSender(peer));
      loop.advance(std::chrono::seconds(1));
    }
    EXPECT_TRUE(waitForCount(kOCMediaNamespace, "LOAD", loads + 1));

    auto manager = controller->deviceManager();
    controller.reset();
    if (manager) manager->executeWorkAndWait([] {});
    first->executeWorkAndWait([] {});
  }
}

// The TV leaves the LAUNCH unanswered: 20 s after the request the user is told
// that it did not start playing. The user starts again once the TV answers;
// the abandoned start's late answer then ends nothing of the new mirroring:
// no STOP of any kind reaches the TV, the new session plays on.
TEST(ChromecastControllerPlaybackPeer, AnUnansweredStartIsToldAndItsLateAnswerEndsNothingNewer) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  device->setFriendlyName("Den TV");
  peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "hold"; }));

  auto first = playAndConnect(controller, device, peer);
  ASSERT_TRUE(first);
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));
  loop.advance(std::chrono::seconds(19));
  const auto failures = posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
            "Den TV did not start playing");
  EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 1u);
  EXPECT_EQ(controller->deviceManager(), nullptr);

  // Start again: a new connection, whose LAUNCH joins the application that the
  // held LAUNCH started, then the LOAD.
  controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
  auto second = connectedAnew(controller, first, peer);
  ASSERT_TRUE(second);
  const size_t statusRequests = peer.messagesOfType(kOCMediaNamespace, "GET_STATUS").size();
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor([&](const Value&) {
    return peer.messagesOfType(kOCMediaNamespace, "GET_STATUS").size() > statusRequests;
  }));
  ASSERT_TRUE(flushSender(peer));
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "LOAD")));
  ASSERT_TRUE(posted.waitUntil([&] { return posted.hasPlayerStateLocked(OCMediaPlayerState::PLAYING); }));

  // The abandoned start's answer arrives: its connection closes, stopping nothing.
  peer.command(Dict{{"cmd", "release"}});
  EXPECT_TRUE(disconnects(peer, 1));
  // A step at a time, each once the sender has written what it queued: a
  // write in flight must not see the fake clock jump past its time limit.
  for (int second = 0; second < 40; ++second) {
    loop.advance(std::chrono::seconds(1));
    ASSERT_TRUE(flushSender(peer));
  }
  const auto types = receivedTypes(peer);
  EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 0u);
  EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), 0u);
  EXPECT_EQ(controller->deviceManager(), second);
  EXPECT_TRUE(second->connected());
  EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 1u);
  EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 1u);

  controller.reset();
  second->executeWorkAndWait([] {});
  first->executeWorkAndWait([] {});
}

// After the user's stop the connection is kept; when the TV then closes it
// (stand-by, a Wi-Fi drop), nothing reconnects and nothing is launched, and
// the user is not told of a loss.
TEST(ChromecastControllerPlaybackPeer, AStoppedSessionWhoseConnectionDropsIsNotStartedAgain) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  auto manager = playToPlaying(controller, device, peer, posted, loop);
  ASSERT_TRUE(manager);
  passSeconds(loop, controller, 25);  // past the play check, which finds the media playing

  controller->stop();
  ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
  EXPECT_EQ(controller->deviceManager(), manager);
  peer.command(Dict{{"cmd", "close"}});
  ASSERT_TRUE(disconnects(peer, 1));
  manager->executeWorkAndWait([] {});
  for (int second = 0; second < 30; ++second) {
    loop.advance(std::chrono::seconds(1));
    if (auto current = controller->deviceManager()) current->executeWorkAndWait([] {});
    // A connection would be opened in real time.
    peer.waitFor([&](const Value&) { return peer.eventCount("connect") > 1; },
                 std::chrono::milliseconds(100));
  }

  EXPECT_EQ(controller->deviceManager(), nullptr);
  const auto types = receivedTypes(peer);
  EXPECT_EQ(countOf(types, kOCReceiverNamespace, "LAUNCH"), 1u);
  EXPECT_EQ(peer.eventCount("connect"), 1u);
  EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
  controller.reset();
  manager->executeWorkAndWait([] {});
}

// A playing session whose connection dropped is reconnected; the user's stop
// after the relaunch is a playing session's stop: the media's STOP on the
// kept connection, no STOP of the application, and the next play request
// loads at once without a new LAUNCH. A stop before the relaunch ends the
// reconnection without a LAUNCH: the application session launched before
// is stopped by its id, and the connection closes.
TEST(ChromecastControllerPlaybackPeer, AReconnectedPlayingSessionIsStoppedAsAPlayingOne) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const bool beforeTheRelaunch : {true, false}) {
    SCOPED_TRACE(beforeTheRelaunch ? "stop before the relaunch" : "stop after the relaunch");
    CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
    ASSERT_TRUE(peer.ready());
    crvn::test::TempHome home;
    crvn::test::FakeMainLoop loop;
    Posted posted;
    auto controller = controllerServedAtLoopback();
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    // As the stand-in describes itself: the reconnection checks its description first.
    device->setUuid(CastReceiverPeer::Options{}.uuid);
    auto first = playToPlaying(controller, device, peer, posted, loop);
    ASSERT_TRUE(first);
    passSeconds(loop, controller, 25);

    peer.command(Dict{{"cmd", "close"}});
    ASSERT_TRUE(posted.waitUntil([&] {
      return !posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).empty();
    }));
    first->executeWorkAndWait([] {});
    loop.advance(std::chrono::seconds(1));  // the reconnection
    auto second = connectedAnew(controller, first, peer);
    ASSERT_TRUE(second);
    const size_t statusRequests = peer.messagesOfType(kOCMediaNamespace, "GET_STATUS").size();
    if (beforeTheRelaunch) {
      controller->stop();
      const auto stop = peer.waitFor(castMessage(kOCReceiverNamespace, "STOP"));
      ASSERT_TRUE(stop);
      EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
      EXPECT_TRUE(disconnects(peer, 2));
      loop.advance(std::chrono::seconds(1));
      EXPECT_EQ(countOf(receivedTypes(peer), kOCReceiverNamespace, "LAUNCH"), 1u);
      EXPECT_EQ(controller->deviceManager(), nullptr);
      controller.reset();
      second->executeWorkAndWait([] {});
      first->executeWorkAndWait([] {});
      continue;
    }
    loop.advance(std::chrono::seconds(1));  // LAUNCH, which joins the running application
    ASSERT_TRUE(peer.waitFor([&](const Value&) {
      return peer.messagesOfType(kOCMediaNamespace, "GET_STATUS").size() > statusRequests;
    }));
    ASSERT_TRUE(flushSender(peer));
    loop.advance(std::chrono::seconds(1));  // the status request of the media that played
    ASSERT_TRUE(flushSender(peer));
    controller->stop();
    EXPECT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
    ASSERT_TRUE(flushSender(peer));
    auto types = receivedTypes(peer);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "LAUNCH"), 2u);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 0u);
    EXPECT_EQ(controller->deviceManager(), second);
    EXPECT_TRUE(second->connected());

    controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
    EXPECT_TRUE(peer.waitFor(
        [&](const Value&) { return peer.messagesOfType(kOCMediaNamespace, "LOAD").size() == 2; }));
    EXPECT_EQ(countOf(receivedTypes(peer), kOCReceiverNamespace, "LAUNCH"), 2u);
    EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 1u);

    controller.reset();
    second->executeWorkAndWait([] {});
    first->executeWorkAndWait([] {});
  }
}

// A start stopped while its LAUNCH is unanswered ends as soon as the TV
// answers, whatever the answer: a LAUNCH_ERROR leaves nothing to stop, and
// the connection closes at once, without waiting out the answer's limit.
TEST(ChromecastControllerPlaybackPeer, ARefusedLaunchOfAStoppedStartClosesItAtOnce) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  peer.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "hold"; }));
  auto manager = playAndConnect(controller, device, peer);
  ASSERT_TRUE(manager);
  loop.advance(std::chrono::seconds(1));
  ASSERT_TRUE(peer.waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }));

  controller->stop();
  peer.command(Dict{{"cmd", "send"},
                    {"namespace", kOCReceiverNamespace},
                    {"data", R"({"type":"LAUNCH_ERROR","reason":"NOT_ALLOWED"})"}});
  EXPECT_TRUE(disconnects(peer, 1));
  const auto types = receivedTypes(peer);
  EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 0u);
  EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), 0u);
  controller.reset();
  manager->executeWorkAndWait([] {});
}

namespace {

// How many state notifications told media IDLE for FINISHED (the lock held).
size_t playedToTheEndReportsLocked(const Posted& posted) {
  size_t reports = 0;
  for (const auto& notification : posted.notifications) {
    const Value* status = notification.userInfo().find(ChromecastController::kRendererStateKey);
    reports += status && (*status)["playerState"] == Value(static_cast<int64_t>(OCMediaPlayerState::IDLE)) &&
               (*status)["idleReason"] == Value(kOCMediaIdleReasonFinished);
  }
  return reports;
}

}  // namespace

// Media that plays, then plays to its end (a short file), before the play
// check or after it: the end is told to the device layer as the TV said it
// (IDLE for FINISHED), and nothing else: no STOP of any kind, no alert, no
// end of the session; the connection is kept, and the next play request
// loads on it at once. The TV gone silent afterwards is no lost play.
TEST(ChromecastControllerPlaybackPeer, MediaThatPlaysToItsEndIsOverWithoutAWordToTheTV) {
  REQUIRE_PEER_ENVIRONMENT();
  for (const int playedSeconds : {8, 25}) {
    SCOPED_TRACE(std::to_string(playedSeconds) + " s after the request");
    CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
    ASSERT_TRUE(peer.ready());
    crvn::test::TempHome home;
    crvn::test::FakeMainLoop loop;
    Posted posted;
    auto controller = controllerServedAtLoopback();
    auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    device->setFriendlyName("Den TV");
    auto manager = playToPlaying(controller, device, peer, posted, loop);
    ASSERT_TRUE(manager);
    passSeconds(loop, controller, playedSeconds - 2);

    peer.command(Dict{{"cmd", "finish"}});
    ASSERT_TRUE(posted.waitUntil([&] { return playedToTheEndReportsLocked(posted) >= 1; }));
    manager->executeWorkAndWait([] {});
    passSeconds(loop, controller, 30);  // past the play check, whenever it is due
    ASSERT_TRUE(flushSender(peer));
    const auto types = receivedTypes(peer);
    EXPECT_EQ(countOf(types, kOCMediaNamespace, "STOP"), 0u);
    EXPECT_EQ(countOf(types, kOCReceiverNamespace, "STOP"), 0u);
    EXPECT_EQ(countOf(types, kOCConnectionNamespace, "CLOSE"), 0u);
    EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 0u);
    EXPECT_EQ(posted.stateChangesWithoutUserInfo(), 0u);
    EXPECT_EQ(controller->deviceManager(), manager);
    EXPECT_TRUE(manager->connected());

    controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr);
    EXPECT_TRUE(peer.waitFor(
        [&](const Value&) { return peer.messagesOfType(kOCMediaNamespace, "LOAD").size() == 2; }));
    EXPECT_EQ(countOf(receivedTypes(peer), kOCReceiverNamespace, "LAUNCH"), 1u);
    peer.command(Dict{{"cmd", "finish"}});
    ASSERT_TRUE(posted.waitUntil([&] { return playedToTheEndReportsLocked(posted) >= 2; }));
    manager->executeWorkAndWait([] {});
    EXPECT_FALSE(controller->chromecastDeviceDidStopAnswering(device, true));
    EXPECT_EQ(posted.count(ChromecastController::kPlaybackFailureNotification), 0u);

    controller.reset();
    manager->executeWorkAndWait([] {});
  }
}

namespace {

// The end of the media, told (a state notification, posted on the
// connection's work queue while the session reports it): Play is pressed
// there and then, on the main queue, while the work queue waits for it.
class PlayPressedAsTheEndIsTold {
 public:
  explicit PlayPressedAsTheEndIsTold(std::function<void()> play) : play_(std::move(play)) {
    NotificationCenter::defaultCenter().addObserver(
        this, ChromecastController::kStateChangedNotification, nullptr, [this](const Notification& told) {
          const Value* status = told.userInfo().find(ChromecastController::kRendererStateKey);
          if (!status || (*status)["idleReason"] != Value(kOCMediaIdleReasonFinished)) return;
          auto pressed = std::make_shared<std::promise<void>>();
          {
            std::lock_guard lock(mutex_);
            if (queued_) return;
            queued_ = true;
          }
          mainQueue().async([this, pressed] {
            play_();
            pressed->set_value();
          });
          queuedChanged_.notify_all();
          pressedInTime_ = pressed->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        });
  }
  ~PlayPressedAsTheEndIsTold() { NotificationCenter::defaultCenter().removeObserver(this); }

  // Real time, bounded: the Play waits on the main queue.
  bool waitUntilQueued() {
    std::unique_lock lock(mutex_);
    return queuedChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return queued_; });
  }
  bool pressedInTime() const { return pressedInTime_.load(); }

 private:
  std::function<void()> play_;
  std::mutex mutex_;
  std::condition_variable queuedChanged_;
  bool queued_ = false;
  std::atomic<bool> pressedInTime_{false};
};

// A state notification that says PLAYING after the one that told the end (the lock held).
bool playsAfterTheEndLocked(const Posted& posted) {
  bool ended = false;
  for (const auto& notification : posted.notifications) {
    const Value* status = notification.userInfo().find(ChromecastController::kRendererStateKey);
    if (!status) continue;
    if ((*status)["idleReason"] == Value(kOCMediaIdleReasonFinished)) ended = true;
    if (ended && (*status)["playerState"] == Value(static_cast<int64_t>(OCMediaPlayerState::PLAYING)))
      return true;
  }
  return false;
}

}  // namespace

// Play is pressed the moment the end of the media is told, before the
// session has put that play's end behind it: the new play is wanted, its
// LOAD goes on the kept connection, and its statuses are told.
TEST(ChromecastControllerPlaybackPeer, PlayPressedAsTheEndIsToldKeepsItsStatuses) {
  REQUIRE_PEER_ENVIRONMENT();
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Posted posted;
  auto controller = controllerServedAtLoopback();
  auto device = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  device->setFriendlyName("Den TV");
  auto manager = playToPlaying(controller, device, peer, posted, loop);
  ASSERT_TRUE(manager);

  PlayPressedAsTheEndIsTold press(
      [&] { controller->playOnDevice(device, "http://127.0.0.1:8080/movie.mp4", "CorvaneTV", nullptr); });
  peer.command(Dict{{"cmd", "finish"}});
  ASSERT_TRUE(press.waitUntilQueued());
  loop.runUntilIdle();  // the Play, while the end is being told
  manager->executeWorkAndWait([] {});
  EXPECT_TRUE(press.pressedInTime());

  EXPECT_TRUE(peer.waitFor(
      [&](const Value&) { return peer.messagesOfType(kOCMediaNamespace, "LOAD").size() == 2; }));
  EXPECT_TRUE(posted.waitUntil([&] { return playsAfterTheEndLocked(posted); }))
      << "the new play's statuses are not told";
  const auto session = controller->currentSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->wanted());
  EXPECT_EQ(controller->deviceManager(), manager);

  controller.reset();
  manager->executeWorkAndWait([] {});
}

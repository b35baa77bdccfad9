// A Cast TV that drops off the network during a play, the stand-in at an
// address of its own beside this host: what was written to it while it was
// silent never reaches it once its connection is given up, and the play's
// reconnection lasts as long whatever way its tries fail (timed out,
// unreachable, refused). The controller's delays run on a fake clock; the
// stand-in answers in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/LostReceiverProbe.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/KernelTcpSockets.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

// A route from this host to the TV, of that kind ("blackhole": what is sent
// is dropped; "unreachable", "prohibit": a connect fails at once), for the
// object's life.
class RouteToTV {
 public:
  explicit RouteToTV(const std::string& kind)
      : added_(runCommand({"ip", "route", "add", kind, std::string(PeerNamespace::kPeerAddress) + "/32"}) ==
               0),
        kind_(kind) {}
  ~RouteToTV() { lift(); }
  bool added() const { return added_; }
  void lift() {
    if (std::exchange(added_, false))
      runCommand({"ip", "route", "del", kind_, std::string(PeerNamespace::kPeerAddress) + "/32"});
  }

 private:
  bool added_;
  std::string kind_;
};

// A play on "Den TV", the stand-in in a namespace of its own.
struct RemoteDenTV {
  std::string why;
  std::unique_ptr<PeerNamespace> lan = PeerNamespace::create("lt", &why);
  CastReceiverPeer peer{{.host = PeerNamespace::kPeerAddress,
                         .appId = CRVNSettings::kCastReceiverAppIDDefault,
                         .uuid = "uuid-den",
                         .netns = lan ? lan->name() : std::string()}};
  TempHome home;
  FakeMainLoop loop;
  Posted posted;
  std::shared_ptr<ChromecastController> controller = controllerServedAtLoopback();
  std::shared_ptr<ChromecastDevice> device = [this] {
    auto cast = ChromecastDevice::initWithDevice(
        std::make_shared<OCDevice>(PeerNamespace::kPeerAddress, 8009), controller);
    cast->setFriendlyName("Den TV");
    cast->setUuid("uuid-den");
    return cast;
  }();
  std::vector<std::shared_ptr<OCDeviceManager>> managers;

  ~RemoteDenTV() {
    if (auto manager = controller->deviceManager()) managers.push_back(manager);
    controller.reset();
    for (const auto& manager : managers) manager->executeWorkAndWait([] {});
  }
  bool ready() const { return lan && peer.ready(); }
  // A file plays past its request's 20-s check; the connection, or null.
  std::shared_ptr<OCDeviceManager> playPastTheCheck() {
    auto connection = playToPlaying(controller, device, peer, posted, loop);
    if (!connection) return nullptr;
    managers.push_back(connection);
    passSeconds(loop, controller, 25);
    return connection;
  }
  // Moves the clock a second, letting what the connections do in real time
  // (a refused or unreachable try fails) happen before the next.
  void runSecond() {
    loop.advance(std::chrono::seconds(1));
    peer.waitFor([](const Value&) { return false; }, std::chrono::milliseconds(50));
    if (auto manager = controller->deviceManager()) {
      managers.push_back(manager);
      manager->executeWorkAndWait([] {});
    }
    loop.runUntilIdle();
  }
  size_t failures() { return posted.count(ChromecastController::kPlaybackFailureNotification); }
};

// The stand-in's client id ("address:port") of its first connection.
std::string firstClient(const CastReceiverPeer& peer) {
  const auto connects = peer.events("connect");
  return connects.empty() ? std::string() : connects.front()["client"].stringOr("");
}

uint16_t portOf(const std::string& client) {
  const auto colon = client.rfind(':');
  return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoul(client.substr(colon + 1)));
}

size_t messagesOn(const CastReceiverPeer& peer, const std::string& client) {
  size_t count = 0;
  for (const auto& message : peer.messages()) count += message["client"].stringOr("") == client;
  return count;
}

// What the kernel still holds for the TV on the connection from that local port.
size_t bytesHeldFor(uint16_t localPort) {
  size_t held = 0;
  for (const auto& socket : kernelTcpSocketsTo(PeerNamespace::kPeerAddress, 8009))
    if (socket.localPort == localPort) held += socket.sendQueue;
  return held;
}

// Real time, bounded: the kernel's side of a connection is seen through /proc.
bool holdsSoon(const std::function<bool()>& condition) {
  for (int round = 0; round < 500; ++round) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace

// The TV drops off the network (nothing sent to it arrives) and the program
// writes to it meanwhile (a PAUSE, the user's STOP); then the connection is
// given up: by the heartbeat, or by the STOP left unanswered 5 s. At once
// nothing of it is held for the TV any more, and when the TV is back it
// receives nothing of it: the connection is reset at its first word.
TEST(ChromecastControllerLostTVPeer, WhatWasWrittenToASilentTVNeverReachesItOnceItsConnectionIsGivenUp) {
  REQUIRE_PEER_ENVIRONMENT();
  enum class GivenUp { heartbeat, stopUnanswered };
  const struct {
    const char* name;
    GivenUp by;
  } cases[] = {{"the heartbeat finds the TV silent after a PAUSE", GivenUp::heartbeat},
               {"the user's STOP is not answered within 5 s", GivenUp::stopUnanswered}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    RemoteDenTV tv;
    ASSERT_TRUE(tv.ready()) << tv.why;
    auto first = tv.playPastTheCheck();
    ASSERT_TRUE(first);
    ASSERT_TRUE(flushSender(tv.peer));
    const std::string client = firstClient(tv.peer);
    ASSERT_NE(portOf(client), 0) << client;
    const size_t before = messagesOn(tv.peer, client);

    RouteToTV silence("blackhole");
    ASSERT_TRUE(silence.added());
    if (row.by == GivenUp::heartbeat)
      tv.controller->pause();
    else
      tv.controller->stop();
    first->executeWorkAndWait([] {});
    ASSERT_TRUE(holdsSoon([&] { return bytesHeldFor(portOf(client)) > 0; })) << "nothing was written";

    if (row.by == GivenUp::heartbeat) {
      EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, true));
    } else {
      tv.loop.advance(ChromecastController::kStopAnswerLimit);
      ASSERT_EQ(tv.controller->deviceManager(), nullptr);
    }
    first->executeWorkAndWait([] {});
    EXPECT_TRUE(holdsSoon([&] { return bytesHeldFor(portOf(client)) == 0; }))
        << bytesHeldFor(portOf(client)) << " bytes are still sent to the TV";

    // The TV is back and speaks on that connection: it is reset.
    silence.lift();
    tv.peer.command(Dict{{"cmd", "ping"}});
    EXPECT_TRUE(tv.peer.waitFor([&](const Value& e) {
      return e["event"].stringOr("") == "disconnect" && e["client"].stringOr("") == client;
    }));
    EXPECT_EQ(messagesOn(tv.peer, client), before);
    EXPECT_TRUE(tv.peer.messagesOfType(kOCMediaNamespace, "PAUSE").empty());
    EXPECT_TRUE(tv.peer.messagesOfType(kOCMediaNamespace, "STOP").empty());
  }
}

// The TV of a playing file drops off the network, and the heartbeat notices:
// whatever way the tries to reconnect fail (each times out after 10 s; or
// fails at once, the TV's network unreachable, or the TV refusing), they
// begin 1, 13, 27, 45 and 71 s after the loss, and the play is given up
// 81 s after it, as the README says.
TEST(ChromecastControllerLostTVPeer, ALostPlayIsGivenUpAsLateWhateverWayItsTriesFail) {
  REQUIRE_PEER_ENVIRONMENT();
  const struct {
    const char* name;
    const char* route;  // or the stand-in refuses
  } cases[] = {{"each try times out", "blackhole"},
               {"the network is unreachable", "unreachable"},
               {"the network is prohibited", "prohibit"},
               {"the TV refuses each connection", nullptr}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    RemoteDenTV tv;
    ASSERT_TRUE(tv.ready()) << tv.why;
    ASSERT_TRUE(tv.playPastTheCheck());
    std::optional<RouteToTV> route;
    if (row.route) {
      route.emplace(row.route);
      ASSERT_TRUE(route->added());
    } else {
      tv.peer.command(Dict{{"cmd", "accept"}, {"enabled", false}});
      ASSERT_TRUE(tv.peer.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "accept"; }));
    }
    EXPECT_TRUE(tv.controller->chromecastDeviceDidStopAnswering(tv.device, true));
    ASSERT_EQ(tv.failures(), 1u);  // the loss
    int second = 0;
    while (second < 90 && tv.failures() < 2) {
      tv.runSecond();
      ++second;
    }
    // A try's failure comes back in real time, possibly some clock seconds late.
    EXPECT_GE(second, 81);
    EXPECT_LE(second, 86);
    const auto texts = tv.posted.userInfosOf(ChromecastController::kPlaybackFailureNotification);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].find(ChromecastController::kFailureAlertHeaderKey)->stringOr(""),
              "The file stopped playing on Den TV");
    // The five tries, and the owed STOP's first.
    if (!row.route) {
      EXPECT_GE(tv.peer.eventCount("refusedConnection"), 5u);
    }
  }
}

namespace {

// Receivers that went silent without a goodbye and are still announced: each
// at an address of its own that takes connections and never answers, probed
// as lost receivers are, for the object's life.
class SilentLostReceivers {
 public:
  explicit SilentLostReceivers(int count) {
    for (int host = 2; host < 2 + count; ++host) {
      const std::string address = "127.0.0." + std::to_string(host);
      ports_.push_back(std::make_unique<SilentPort>(address, 8008));
      listening_ = listening_ && ports_.back()->listening();
      auto record = std::make_shared<OCDevice>(address, 8009);
      record->friendlyName = "Switched-off-" + std::to_string(host);
      probes_.push_back(LostReceiverProbe::start(
          record, "", record->friendlyName, turns_, [] { return true; },
          [](const std::shared_ptr<OCDevice>&) {}));
    }
  }
  bool listening() const { return listening_; }
  // Their probes under way now: connections to their addresses that wait for an answer.
  // The table is read in pieces while sockets come and go, so a socket may
  // be listed twice: each is counted once, by its own port.
  static size_t probesUnderWay() {
    std::set<uint16_t> ports;
    for (const auto& socket : kernelTcpSocketsToPort(8008))
      if (socket.state == 1 && socket.remoteAddress.starts_with("127.0.0.")) ports.insert(socket.localPort);
    return ports.size();
  }

 private:
  std::vector<std::unique_ptr<SilentPort>> ports_;
  std::shared_ptr<LostReceiverProbeTurns> turns_ = LostReceiverProbeTurns::create();
  std::vector<std::shared_ptr<LostReceiverProbe>> probes_;
  bool listening_ = true;
};

}  // namespace

// Sixty receivers switched off without a goodbye stay announced and are
// probed beside the TV played to. The TV's own silence is still noticed after
// its two missed probes (each waits for its 1.5-s time-out in real time),
// as without them, and no more of their probes are under way at once than
// their bound.
TEST(ChromecastControllerLostTVPeer, SilentReceiversStillAnnouncedDoNotDelayNoticingThePlayedTVsSilence) {
  REQUIRE_PEER_ENVIRONMENT();
  RemoteDenTV tv;
  ASSERT_TRUE(tv.ready()) << tv.why;
  ASSERT_TRUE(tv.playPastTheCheck());
  tv.device->heartBeat();
  SilentLostReceivers lost(60);
  ASSERT_TRUE(lost.listening());
  size_t mostAtOnce = 0;
  // Real time, bounded: what the probes of the second just begun do.
  const auto watch = [&](const std::function<bool()>& condition) {
    for (int round = 0; round < 300 && !condition(); ++round) {
      mostAtOnce = std::max(mostAtOnce, SilentLostReceivers::probesUnderWay());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      tv.loop.runUntilIdle();
    }
  };
  for (int second = 0; second < 3; ++second) {
    tv.runSecond();
    watch([] { return false; });
  }

  // The TV goes silent: what it sends this host is dropped, so the probes wait for their time-out.
  const std::string silence = std::string(PeerNamespace::kLocalAddress) + "/32";
  ASSERT_EQ(runCommand({"ip", "-n", tv.lan->name(), "route", "add", "blackhole", silence}), 0);
  int seconds = 0;
  while (tv.failures() == 0 && seconds < 20) {
    const int64_t missed = tv.device->heartBeatFailureCount();
    tv.runSecond();
    ++seconds;
    // A miss ends the second's watch; the second miss once its notice is posted too.
    watch([&] {
      const int64_t count = tv.device->heartBeatFailureCount();
      return tv.failures() > 0 || (count > missed && count < 2);
    });
  }
  EXPECT_EQ(tv.failures(), 1u) << "the silence was not noticed";
  // Two missed probes; three seconds when the first miss set the next probe
  // just after this test moved the clock on.
  EXPECT_LE(seconds, 3);
  EXPECT_GT(mostAtOnce, 0u) << "the lost receivers were not probed";
  EXPECT_LE(mostAtOnce, LostReceiverProbeTurns::kProbesAtOnce);
  runCommand({"ip", "-n", tv.lan->name(), "route", "del", "blackhole", silence});
}

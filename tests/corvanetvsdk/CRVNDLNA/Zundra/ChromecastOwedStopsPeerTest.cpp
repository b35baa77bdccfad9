// The STOP owed to a TV that could not be reached when its play ended,
// against the receiver stand-in on loopback of a private network namespace:
// the TV comes back at another address (as after a power cut, renumbered,
// running nothing), a new play takes the TV over, or the TV answers the STOP
// without listing any media. Steps run on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/CastPlaybackPeer.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace crvn::test;

namespace {

constexpr char kDenUuid[] = "uuid-den";

CastReceiverPeer::Options denAt(const char* host) {
  return {.host = host, .appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV", .uuid = kDenUuid};
}

bool done(CastReceiverPeer& peer, const char* command) {
  return peer.waitFor([&](const Value& e) { return e["cmd"].stringOr("") == command; }).has_value();
}

Value stateOf(CastReceiverPeer& peer) {
  const size_t before = peer.eventCount("state");
  peer.command(Dict{{"cmd", "state"}});
  if (!peer.waitFor([&](const Value&) { return peer.eventCount("state") > before; })) return Value();
  return peer.events("state").back();
}

size_t receiverStopsAt(const CastReceiverPeer& peer) {
  return peer.messagesOfType(kOCReceiverNamespace, "STOP").size();
}

// Den TV at 127.0.0.1 played to by a controller of its own; the TV may move.
struct MovingDen {
  std::optional<CastReceiverPeer> first{std::in_place, denAt("127.0.0.1")};
  TempHome home;
  FakeMainLoop loop;
  Posted posted;
  std::shared_ptr<ChromecastController> controller = controllerServedAtLoopback();
  std::shared_ptr<ChromecastDevice> device = [this] {
    auto cast = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
    cast->setFriendlyName("Den TV");
    cast->setUuid(kDenUuid);
    return cast;
  }();
  std::vector<std::shared_ptr<OCDeviceManager>> managers;
  std::vector<std::string> registered;

  ~MovingDen() {
    controller->stopScanningChromecastDevices();
    if (auto manager = controller->deviceManager()) managers.push_back(manager);
    controller.reset();
    for (const auto& manager : managers) manager->executeWorkAndWait([] {});
  }
  // A file plays past its check.
  std::shared_ptr<OCDeviceManager> play() {
    auto connection = playToPlaying(controller, device, *first, posted, loop);
    if (connection) {
      managers.push_back(connection);
      passSeconds(loop, controller, 25);
    }
    return connection;
  }
  std::shared_ptr<OCDeviceManager> lost;
  // The play is lost (the TV takes no connection any more) and the user stops:
  // Den TV is owed the STOP of application session 1.
  bool oweTheStop() {
    auto playing = play();
    if (!playing) return false;
    first->command(Dict{{"cmd", "accept"}, {"enabled", false}});
    if (!done(*first, "accept")) return false;
    const size_t failures = posted.count(ChromecastController::kPlaybackFailureNotification);
    first->command(Dict{{"cmd", "close"}});
    if (!posted.waitUntil([&] {
          return posted.userInfosOfLocked(ChromecastController::kPlaybackFailureNotification).size() >
                 failures;
        }))
      return false;
    playing->executeWorkAndWait([] {});
    lost = playing;
    controller->stop();
    return controller->receiversOwedAStop().size() == 1;
  }
  // The controller lists the receivers it is told of, as the scanner would.
  void search() {
    controller->setIsLocalAddress([](const std::string&) { return true; });
    controller->setRendererRegistry({.addMediaRenderer =
                                         [this](std::shared_ptr<CRVNRendererDevice> found) {
                                           registered.push_back(found->host().value_or(""));
                                         },
                                     .removeDeviceWithUUID = [](const std::string&, const std::string&) {}});
    controller->scanChromecastDevices();
  }
  // A receiver announced at that address, under that service instance.
  void announce(const char* address, const char* instance = "Chromecast-den") {
    auto record = std::make_shared<OCDevice>(address, 8009);
    record->friendlyName = instance;
    controller->receivers()->deviceDidComeOnline(record);
  }
  // Den TV is listed where it played, and a copy of it (its uuid and name at
  // 127.0.0.2, announced as a service of its own) beside it.
  bool listACopyBeside(std::optional<CastReceiverPeer>& copy) {
    search();
    announce("127.0.0.1");
    if (!runUntil([&] { return registered.size() == 1; }, 20)) return false;
    copy.emplace(denAt("127.0.0.2"));
    if (!copy->ready()) return false;
    announce("127.0.0.2", "Chromecast-copy");
    return runUntil([&] { return describedCount() == 2; }, 20);
  }
  size_t describedCount() const {
    const auto devices = controller->devices();
    return static_cast<size_t>(std::count_if(devices.begin(), devices.end(),
                                             [](const auto& listed) { return listed->described(); }));
  }
  // Moves the clock a second at a time, leaving the network a moment in
  // between, until `condition` holds; at most `limit` seconds.
  bool runUntil(const std::function<bool()>& condition, int limit) {
    for (int second = 0; second < limit && !condition(); ++second) {
      loop.advance(std::chrono::seconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      loop.runUntilIdle();
    }
    return condition();
  }
  // A new play on `device`, served by `at`, until the answer to its LAUNCH
  // has been taken (on the connection's queue, which looks at the debts
  // before it takes anything else).
  bool launchedOn(const std::shared_ptr<ChromecastDevice>& device, CastReceiverPeer& at) {
    const size_t launches = at.messagesOfType(kOCReceiverNamespace, "LAUNCH").size();
    controller->playOnDevice(device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
    if (!runUntil(
            [&] {
              auto manager = controller->deviceManager();
              return manager && manager != lost && manager->connected();
            },
            10))
      return false;
    auto next = controller->deviceManager();
    managers.push_back(next);
    next->executeWorkAndWait([] {});
    loop.advance(ChromecastController::kStepDelay);
    if (!at.waitFor([&](const Value&) {
          return at.messagesOfType(kOCReceiverNamespace, "LAUNCH").size() > launches;
        }))
      return false;
    auto launched = [&] {
      auto session = controller->currentSession();
      return session && session->launched();
    };
    for (int wait = 0; wait < 500 && !launched(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    next->executeWorkAndWait([] {});
    return launched();
  }
  bool reachedAgain() { return posted.count(ChromecastController::kReachedAgainNotification) > 0; }
  std::string reachedUuid() {
    const auto reached = posted.userInfosOf(ChromecastController::kReachedAgainNotification);
    return reached.empty() ? ""
                           : reached.front().find(ChromecastController::kFailureDeviceUUIDKey)->stringOr("");
  }
};

}  // namespace

// Den TV comes back at another address, running nothing, once its old
// address is gone: reached there (its description names its uuid), it owes
// nothing more, and the words about it go; nothing is stopped there.
TEST(ChromecastOwedStopsPeer, ATVBackElsewhereRunningNothingOwesNothingMore) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  tv.first.reset();  // the power cut
  CastReceiverPeer back(denAt("127.0.0.2"));
  ASSERT_TRUE(back.ready());
  tv.search();
  tv.announce("127.0.0.2");

  ASSERT_TRUE(tv.runUntil([&] { return tv.reachedAgain(); }, 60));
  EXPECT_EQ(tv.reachedUuid(), kDenUuid);
  EXPECT_TRUE(tv.controller->receiversOwedAStop().empty());
  EXPECT_EQ(receiverStopsAt(back), 0u);
  EXPECT_EQ(tv.registered, std::vector<std::string>{"127.0.0.2"});
}

// Den TV is described at its new address while its old record is still
// listed (the new one is listed beside it); the old address then goes silent:
// the TV is reached at its new address, and owes nothing more.
TEST(ChromecastOwedStopsPeer, ATVDescribedElsewhereWhileItsOldRecordIsListedOwesNothingMoreOnceReached) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  tv.search();
  tv.announce("127.0.0.1");
  ASSERT_TRUE(tv.runUntil([&] { return tv.registered.size() == 1; }, 20));
  CastReceiverPeer back(denAt("127.0.0.2"));
  ASSERT_TRUE(back.ready());
  tv.announce("127.0.0.2");
  ASSERT_TRUE(tv.runUntil([&] { return tv.describedCount() == 2; }, 20));
  EXPECT_EQ(tv.registered.size(), 2u);
  EXPECT_FALSE(tv.reachedAgain());
  tv.first.reset();

  ASSERT_TRUE(tv.runUntil([&] { return tv.reachedAgain(); }, 120));
  EXPECT_EQ(tv.reachedUuid(), kDenUuid);
  EXPECT_TRUE(tv.controller->receiversOwedAStop().empty());
  EXPECT_EQ(receiverStopsAt(back), 0u);
}

// A copy of Den TV (its uuid and name, announced as a service of its own) is
// listed beside Den TV; Den TV goes silent and leaves the list, missed where
// its play ran. The copy, asked at a try, runs nothing of the play and ends
// nothing. Once no record of Den TV is left there (its announcement is gone),
// the copy cannot be told from Den TV renumbered, and ends the debt so.
TEST(ChromecastOwedStopsPeer, ACopyBesideTheTVEndsNothingWhileTheTVIsMissedWhereItPlayed) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  std::optional<CastReceiverPeer> copy;
  ASSERT_TRUE(tv.listACopyBeside(copy));
  tv.first.reset();
  ASSERT_TRUE(tv.runUntil([&] { return tv.describedCount() == 1; }, 20));

  ASSERT_TRUE(
      tv.runUntil([&] { return !copy->messagesOfType(kOCReceiverNamespace, "GET_STATUS").empty(); }, 60));
  // Its answer is taken before the try's connection is closed.
  ASSERT_TRUE(tv.runUntil([&] { return copy->eventCount("disconnect") >= 1; }, 5));
  EXPECT_FALSE(tv.reachedAgain());
  EXPECT_EQ(tv.controller->receiversOwedAStop().size(), 1u);

  ASSERT_TRUE(tv.runUntil([&] { return tv.reachedAgain(); }, 400));
  EXPECT_TRUE(tv.controller->receiversOwedAStop().empty());
  EXPECT_EQ(receiverStopsAt(*copy), 0u);
}

// A copy of Den TV is listed beside Den TV, which is owed a stop and stays
// announced; then Den TV stops answering and another receiver's description
// (Attic TV) answers at its address. That is not Den TV back: neither its
// probe nor the new resolution of its record at the renewed search takes Den
// TV's record there for Attic TV (which is listed as itself), so Den TV is
// still missed where its play ran, the copy is not taken for it renumbered,
// and the debt and its words stay. Den TV back at its address is sent the
// STOP of its play's application session.
TEST(ChromecastOwedStopsPeer, AnotherReceiverAtTheTVsAddressLeavesTheTVMissedThereAndItsDebt) {
  REQUIRE_PEER_ENVIRONMENT();
  AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  ASSERT_GT(avahi.publish("Chromecast-den", "_googlecast._tcp", 8009), 0);
  std::optional<CastReceiverPeer> copy;
  ASSERT_TRUE(tv.listACopyBeside(copy));
  const size_t listed = tv.registered.size();
  tv.first->command(Dict{{"cmd", "description"}, {"uuid", "uuid-attic"}, {"name", "Attic TV"}});
  ASSERT_TRUE(done(*tv.first, "description"));
  ASSERT_TRUE(tv.runUntil([&] { return tv.describedCount() == 1; }, 20)) << "Den TV is still listed";

  // Past the renewal of the search, which resolves Den TV's record again.
  EXPECT_FALSE(tv.runUntil([&] { return tv.reachedAgain(); },
                           int(ChromecastReceivers::kRenewSearchInterval / std::chrono::seconds(1)) + 10));
  EXPECT_EQ(tv.registered.size(), listed + 1) << "Attic TV is not listed, or more";
  const auto devices = tv.controller->devices();
  EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                          [](const auto& device) { return device->uuid() == std::string("uuid-attic"); }),
            1);
  auto ranAt = std::make_shared<OCDevice>("127.0.0.1", 8009);
  ranAt->friendlyName = "Chromecast-den";
  EXPECT_TRUE(tv.controller->receivers()->keepsRecordAt(kDenUuid, *ranAt));
  EXPECT_FALSE(tv.runUntil([&] { return tv.reachedAgain(); }, 40));
  const auto owed = tv.controller->receiversOwedAStop();
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed.front().host, "127.0.0.1");
  EXPECT_EQ(receiverStopsAt(*copy), 0u);

  for (const Dict& command : {Dict{{"cmd", "description"}, {"uuid", kDenUuid}, {"name", "Den TV"}},
                              Dict{{"cmd", "accept"}, {"enabled", true}}}) {
    tv.first->command(command);
    ASSERT_TRUE(done(*tv.first, command.find("cmd")->stringOr("").c_str()));
  }
  ASSERT_TRUE(tv.runUntil([&] { return receiverStopsAt(*tv.first) > 0; }, 30));
  const auto stop = tv.first->messagesOfType(kOCReceiverNamespace, "STOP").front();
  EXPECT_EQ(parseJson(stop["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
  EXPECT_TRUE(tv.runUntil([&] { return tv.reachedAgain(); }, 10));
  EXPECT_EQ(receiverStopsAt(*copy), 0u);
  tv.controller->stopScanningChromecastDevices();  // before the daemon ends
}

// A copy of Den TV is listed beside Den TV, which is owed a stop and still
// listed where its play ran; a new play's LAUNCH is answered by the copy:
// that forgives nothing of Den TV's debt, and no words of it go.
TEST(ChromecastOwedStopsPeer, APlayOnACopyBesideTheTVLeavesTheTVsDebt) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  std::optional<CastReceiverPeer> copy;
  ASSERT_TRUE(tv.listACopyBeside(copy));
  auto copyDevice =
      ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.2", 8009), tv.controller);
  copyDevice->setFriendlyName("Den TV");
  copyDevice->setUuid(kDenUuid);

  ASSERT_TRUE(tv.launchedOn(copyDevice, *copy));

  EXPECT_FALSE(tv.reachedAgain());
  const auto owed = tv.controller->receiversOwedAStop();
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed.front().uuid, kDenUuid);
  EXPECT_EQ(owed.front().host, "127.0.0.1");
}

// Den TV, owed a stop, is away, and another receiver (Attic TV, running
// nothing) now has its former address, as on a renumbered network. A play on
// Attic TV there: its LAUNCH is answered at the address where the stop is
// owed, but by another receiver, which forgives nothing of Den TV's debt.
TEST(ChromecastOwedStopsPeer, APlayOnAnotherReceiverAtTheTVsFormerAddressLeavesTheTVsDebt) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  // The debt's first try, made at once, is refused before the other receiver takes connections.
  ASSERT_TRUE(
      tv.first->waitFor([](const Value& e) { return e["event"].stringOr("") == "refusedConnection"; }));
  for (const Dict& command :
       {Dict{{"cmd", "restart"}}, Dict{{"cmd", "description"}, {"uuid", "uuid-attic"}, {"name", "Attic TV"}},
        Dict{{"cmd", "accept"}, {"enabled", true}}}) {
    const size_t before = tv.first->eventCount("done");
    tv.first->command(command);
    ASSERT_TRUE(tv.first->waitFor([&](const Value&) { return tv.first->eventCount("done") > before; }));
  }
  auto attic = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), tv.controller);
  attic->setFriendlyName("Attic TV");
  attic->setUuid("uuid-attic");

  ASSERT_TRUE(tv.launchedOn(attic, *tv.first));
  EXPECT_FALSE(tv.reachedAgain());
  const auto owed = tv.controller->receiversOwedAStop();
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed.front().uuid, kDenUuid);
  EXPECT_EQ(receiverStopsAt(*tv.first), 0u);
}

// The user was told that Den TV may still be playing; a new play on Den TV
// then launches there before a try of the owed STOP could: the debt is
// forgiven, and its words go with it (the reached-again notification).
TEST(ChromecastOwedStopsPeer, ADebtForgivenAtANewPlaysLaunchTakesItsWordsWithIt) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  ASSERT_TRUE(tv.oweTheStop());
  auto owedWordTold = [&] {
    for (const auto& info : tv.posted.userInfosOf(ChromecastController::kPlaybackFailureNotification))
      if (const Value* owed = info.find(ChromecastController::kFailureStopOwedKey);
          owed && *owed == Value(true))
        return true;
    return false;
  };
  // Tries at once, 5 and 15 s after the stop; the next comes 35 s after it.
  ASSERT_TRUE(tv.runUntil(owedWordTold, 31));
  tv.first->command(Dict{{"cmd", "accept"}, {"enabled", true}});
  ASSERT_TRUE(done(*tv.first, "accept"));
  const size_t launches = tv.first->messagesOfType(kOCReceiverNamespace, "LAUNCH").size();
  tv.controller->playOnDevice(tv.device, "http://127.0.0.1:8080/other.mp4", "CorvaneTV", nullptr);
  auto next = connectedAnew(tv.controller, tv.lost, *tv.first);
  ASSERT_TRUE(next);
  tv.managers.push_back(next);
  tv.loop.advance(ChromecastController::kStepDelay);
  ASSERT_TRUE(tv.first->waitFor([&](const Value&) {
    return tv.first->messagesOfType(kOCReceiverNamespace, "LAUNCH").size() > launches;
  }));

  ASSERT_TRUE(tv.posted.waitUntil(
      [&] { return !tv.posted.userInfosOfLocked(ChromecastController::kReachedAgainNotification).empty(); }));
  EXPECT_EQ(tv.reachedUuid(), kDenUuid);
  EXPECT_TRUE(tv.controller->receiversOwedAStop().empty());
  EXPECT_EQ(receiverStopsAt(*tv.first), 0u);
}

// The TV answers the user's STOP with a status that lists no media (its media
// session ended): that is an answer. The kept connection stays for the next
// play, and the application is not stopped.
TEST(ChromecastOwedStopsPeer, AStopAnsweredWithNoMediaIsNoStopOwed) {
  REQUIRE_PEER_ENVIRONMENT();
  MovingDen tv;
  ASSERT_TRUE(tv.first->ready());
  auto playing = tv.play();
  ASSERT_TRUE(playing);
  tv.first->command(Dict{{"cmd", "stopEndsMedia"}, {"enabled", true}});
  ASSERT_TRUE(done(*tv.first, "stopEndsMedia"));
  tv.controller->stop();
  ASSERT_TRUE(tv.first->waitFor(castMessage(kOCMediaNamespace, "STOP")));
  ASSERT_TRUE(flushSender(*tv.first));
  playing->executeWorkAndWait([] {});
  passSeconds(tv.loop, tv.controller, 8);

  EXPECT_EQ(tv.controller->deviceManager(), playing);
  EXPECT_TRUE(tv.controller->receiversOwedAStop().empty());
  EXPECT_EQ(receiverStopsAt(*tv.first), 0u);
  EXPECT_NE(stateOf(*tv.first)["app"], Value());
}

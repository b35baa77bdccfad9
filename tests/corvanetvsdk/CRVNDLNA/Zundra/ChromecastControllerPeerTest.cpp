// The Cast controller with a published receiver stand-in: discovery over a
// private Avahi daemon, the description probe, and a play request for the
// screen stream, on loopback of a private network namespace.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

namespace {

constexpr char kUuid[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90";

// Records what the controller hands the renderer registry and posts.
struct Witness {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<CRVNRendererDevice>> added;
  std::vector<std::string> removed;
  std::vector<Notification> posted;

  ChromecastController::RendererRegistry registry() {
    return {.addMediaRenderer =
                [this](std::shared_ptr<CRVNRendererDevice> device) {
                  std::lock_guard lock(mutex);
                  added.push_back(device);
                  changed.notify_all();
                },
            .removeDeviceWithUUID =
                [this](const std::string& uuid, const std::string&) {
                  std::lock_guard lock(mutex);
                  removed.push_back(uuid);
                  changed.notify_all();
                }};
  }
  void observe() {
    NotificationCenter::defaultCenter().addObserver(this, "", nullptr, [this](const Notification& notification) {
      std::lock_guard lock(mutex);
      posted.push_back(notification);
      changed.notify_all();
    });
  }
  ~Witness() { NotificationCenter::defaultCenter().removeObserver(this); }
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), condition);
  }
  size_t count(const char* name) {
    size_t n = 0;
    for (const auto& notification : posted) n += notification.name() == name;
    return n;
  }
};

// A main queue of its own thread for the test, the previous one back after.
struct MainQueueScope {
  MainQueueScope() : previous(mainQueuePtr()) { setMainQueue(SerialQueue::create("test-main")); }
  ~MainQueueScope() { setMainQueue(previous); }
  std::shared_ptr<DispatchQueue> previous;
};

struct Fixture {
  crvn::test::TempHome home;
  MainQueueScope main;
  Witness witness;
  std::shared_ptr<ChromecastController> controller;

  ~Fixture() { CRVNLogger::instance().closeLogFile(); }
  void start() {
    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
    witness.observe();
    controller = ChromecastController::create(mainQueuePtr());
    controller->setIsLocalAddress([](const std::string&) { return true; });  // the stand-in is on loopback
    controller->setRendererRegistry(witness.registry());
    controller->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
    controller->scanChromecastDevices();
  }
};

// Waits (bounded) until the log holds the text.
bool logShows(const std::string& text) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    CRVNLogger::instance().waitUntilWritten();
    std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

#define REQUIRE_DISCOVERY_ENVIRONMENT(avahi)                                             \
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";   \
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason; \
  crvn::test::AvahiSandbox avahi;                                                        \
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error()

}  // namespace

TEST(ChromecastControllerPeer, PublishedReceiverBecomesADeviceNamedByItsDescription) {
  REQUIRE_DISCOVERY_ENVIRONMENT(avahi);
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Living Room TV", .uuid = kUuid});
  ASSERT_TRUE(peer.ready());
  Fixture fixture;
  fixture.start();
  const pid_t publication = avahi.publish("Chromecast-5f3a", "_googlecast._tcp", 8009, {"fn=Living Room TV"});
  ASSERT_TRUE(fixture.witness.waitUntil([&] { return !fixture.witness.added.empty(); }));
  {
    std::lock_guard lock(fixture.witness.mutex);
    auto device = fixture.witness.added[0];
    EXPECT_EQ(device->friendlyName(), "Living Room TV");
    EXPECT_EQ(device->uuid(), kUuid);
    EXPECT_EQ(device->modelName(), "Chromecast");
    EXPECT_EQ(device->manufacturer(), "Google Inc.");
    EXPECT_EQ(device->host(), "127.0.0.1");
    EXPECT_EQ(device->mrType(), CRVNRendererType::Chromecast);
  }
  // Removing the publication says the receiver's goodbye, which anyone on the
  // link can say: it removes nothing while the receiver answers, which it
  // stops doing when it is really switched off.
  avahi.unpublish(publication);
  ASSERT_TRUE(logShows("said goodbye"));
  {
    std::lock_guard lock(fixture.witness.mutex);
    EXPECT_TRUE(fixture.witness.removed.empty());
  }
  peer.command(Dict{{"cmd", "description"}, {"enabled", false}});
  ASSERT_TRUE(fixture.witness.waitUntil([&] { return !fixture.witness.removed.empty(); }));
  EXPECT_EQ(fixture.witness.removed[0], kUuid);
  EXPECT_TRUE(fixture.witness.waitUntil(
      [&] { return fixture.witness.count(ChromecastController::kAvailabilityChangedNotification) == 1; }));
  EXPECT_TRUE(fixture.controller->devices().empty());
}

TEST(ChromecastControllerPeer, TwoMissedDescriptionProbesRemoveTheDevice) {
  REQUIRE_DISCOVERY_ENVIRONMENT(avahi);
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den", .uuid = kUuid});
  ASSERT_TRUE(peer.ready());
  Fixture fixture;
  fixture.start();
  avahi.publish("Chromecast-den", "_googlecast._tcp", 8009);
  ASSERT_TRUE(fixture.witness.waitUntil([&] { return !fixture.witness.added.empty(); }));
  // The heartbeat probes the description once a second.
  // The heartbeat probes the description once a second (the fetch counts as one request).
  ASSERT_TRUE(peer.waitFor([&](const Value&) { return peer.eventCount("http") >= 3; }));
  peer.command(Dict{{"cmd", "description"}, {"enabled", false}});
  ASSERT_TRUE(fixture.witness.waitUntil([&] { return !fixture.witness.removed.empty(); }));
  EXPECT_EQ(fixture.witness.removed[0], kUuid);
  EXPECT_TRUE(fixture.controller->devices().empty());
}

TEST(ChromecastControllerPeer, PlayingTheScreenStreamConnectsLaunchesAndLoadsSpiegel) {
  REQUIRE_DISCOVERY_ENVIRONMENT(avahi);
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Office", .uuid = kUuid});
  ASSERT_TRUE(peer.ready());
  Fixture fixture;
  fixture.start();
  avahi.publish("Chromecast-office", "_googlecast._tcp", 8009);
  ASSERT_TRUE(fixture.witness.waitUntil([&] { return !fixture.witness.added.empty(); }));
  auto device = fixture.controller->devices().at(0);
  fixture.controller->playOnDevice(device, "mirror://RizEvuzed?alias=CAST", "CorvaneTV", nullptr);

  auto launch = peer.waitFor(crvn::test::castMessage(kOCReceiverNamespace, "LAUNCH"));
  ASSERT_TRUE(launch);
  EXPECT_EQ(parseJson((*launch)["data"].stringOr("")).value_or(Value())["appId"],
            Value(CRVNSettings::kCastReceiverAppIDDefault));
  auto load = peer.waitFor(crvn::test::castMessage(kOCMediaNamespace, "LOAD"));
  ASSERT_TRUE(load);
  auto media = parseJson((*load)["data"].stringOr("")).value_or(Value())["media"];
  EXPECT_EQ(media["contentId"],
            Value(CRVNStreamToken::appendedTo("http://127.0.0.1:8080/spiegel?alias=CAST&chunked=true",
                                              CRVNStreamToken::screenToken())));
  EXPECT_EQ(media["contentType"], Value("video/mp4"));
  ASSERT_TRUE(fixture.witness.waitUntil([&] {
    for (const auto& notification : fixture.witness.posted) {
      if (notification.name() != ChromecastController::kStateChangedNotification) continue;
      const Value* state = notification.userInfo().find(ChromecastController::kRendererStateKey);
      if (state && (*state)["playerState"] == Value(2)) return true;
    }
    return false;
  }));
  fixture.controller->disconnect();
  EXPECT_TRUE(peer.waitFor(crvn::test::castMessage(kOCReceiverNamespace, "STOP")));
}

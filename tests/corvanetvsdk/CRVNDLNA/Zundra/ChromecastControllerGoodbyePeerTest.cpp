// Goodbyes of Cast receivers, which any host on the link can send, against
// the Cast stand-in: a receiver that still answers stays listed, and a
// look-alike that repeats its identity from another address is listed beside
// it, each coming and going on its own. The
// controller's delays run on a fake clock; the peers answer in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

namespace {

constexpr char kUuid[] = "feedc0defeedc0defeedc0defeedc0de";

// What the registry was told, in order: "add <host>" and "remove <uuid> at <host>".
struct Registry {
  std::mutex mutex;
  std::vector<std::string> events;

  ChromecastController::RendererRegistry hooks() {
    return {.addMediaRenderer =
                [this](std::shared_ptr<CRVNRendererDevice> device) {
                  std::lock_guard lock(mutex);
                  events.push_back("add " + device->host().value_or(""));
                },
            .removeDeviceWithUUID =
                [this](const std::string& uuid, const std::string& host) {
                  std::lock_guard lock(mutex);
                  events.push_back("remove " + uuid + " at " + host);
                }};
  }
  std::vector<std::string> told() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Advances the fake clock a second at a time, giving the network up to a
// second of real time after each, until the condition holds; whether it
// did within the limit.
bool holdsWithin(crvn::test::FakeMainLoop& loop, int seconds, const std::function<bool()>& condition) {
  for (int second = 0; second <= seconds; ++second) {
    for (int round = 0; round < 100; ++round) {
      loop.runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    loop.advance(std::chrono::seconds(1));
  }
  return false;
}

std::shared_ptr<OCDevice> record(const std::string& address, uint32_t port, const std::string& serviceName) {
  auto device = std::make_shared<OCDevice>(address, port);
  device->friendlyName = serviceName;
  return device;
}

std::unique_ptr<CastReceiverPeer> receiver(const std::string& host) {
  return std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{
      .host = host, .appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV", .uuid = kUuid});
}

class ChromecastControllerGoodbyePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    tv = receiver("127.0.0.1");
    ASSERT_TRUE(tv->ready());
    controller = ChromecastController::create(mainQueuePtr());
    controller->setIsLocalAddress([](const std::string&) { return true; });
    controller->setRendererRegistry(registry.hooks());
    controller->scanChromecastDevices();
    controller->receivers()->deviceDidComeOnline(record("127.0.0.1", 8009, "Chromecast-den"));
    ASSERT_TRUE(holdsWithin(loop, 0, [&] { return !registry.told().empty(); }));
    ASSERT_EQ(registry.told(), std::vector<std::string>{"add 127.0.0.1"});
  }
  void TearDown() override {
    if (controller) controller->stopScanningChromecastDevices();
  }
  // The scanner's report of the goodbye of the TV's service: a name alone.
  void goodbyeOfTheTV() { controller->receivers()->deviceDidGoOffline(record("", 0, "Chromecast-den")); }
  bool allDescribed() {
    const auto devices = controller->devices();
    return std::all_of(devices.begin(), devices.end(),
                       [](const auto& device) { return device->described(); });
  }

  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Registry registry;
  std::unique_ptr<CastReceiverPeer> tv;
  std::shared_ptr<ChromecastController> controller;
};

}  // namespace

// A forged goodbye of a TV that answers changes nothing; the same TV
// switched off is gone a few seconds later.
TEST_F(ChromecastControllerGoodbyePeer, AGoodbyeIsNoRemovalWhileTheReceiverAnswers) {
  goodbyeOfTheTV();
  EXPECT_FALSE(holdsWithin(loop, 10, [&] { return registry.told().size() > 1; }));
  EXPECT_EQ(controller->devices().size(), 1u);

  tv.reset();
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.told().size() > 1; }));
  EXPECT_EQ(registry.told(),
            (std::vector<std::string>{"add 127.0.0.1", std::string("remove ") + kUuid + " at 127.0.0.1"}));
  EXPECT_TRUE(controller->devices().empty());
}

// A look-alike at another address that repeats the TV's identity is listed
// beside it; a goodbye of the TV changes nothing. Once the TV is gone it
// leaves the registry alone.
TEST_F(ChromecastControllerGoodbyePeer, ALookAlikeIsListedBesideTheTVAndAGoodbyeChangesNothing) {
  auto lookAlike = receiver("127.0.0.2");
  ASSERT_TRUE(lookAlike->ready());
  controller->receivers()->deviceDidComeOnline(record("127.0.0.2", 8009, "Chromecast-clone"));
  ASSERT_TRUE(holdsWithin(loop, 0, [&] { return controller->devices().size() == 2 && allDescribed(); }));
  ASSERT_TRUE(holdsWithin(loop, 0, [&] { return registry.told().size() > 1; }));
  EXPECT_EQ(registry.told(), (std::vector<std::string>{"add 127.0.0.1", "add 127.0.0.2"}));

  goodbyeOfTheTV();
  EXPECT_FALSE(holdsWithin(loop, 10, [&] { return registry.told().size() > 2; }));
  EXPECT_EQ(controller->devices().size(), 2u);

  tv.reset();
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.told().size() > 2; }));
  EXPECT_EQ(registry.told(), (std::vector<std::string>{"add 127.0.0.1", "add 127.0.0.2",
                                                       std::string("remove ") + kUuid + " at 127.0.0.1"}));
  EXPECT_FALSE(holdsWithin(loop, 3, [&] { return registry.told().size() > 3; }));
}

// The TV answers again at its own address while the look-alike is listed:
// the TV is listed again beside it, as itself, and the look-alike stays.
TEST_F(ChromecastControllerGoodbyePeer, TheTVBackAtItsAddressIsListedBesideTheLookAlike) {
  auto lookAlike = receiver("127.0.0.2");
  ASSERT_TRUE(lookAlike->ready());
  controller->receivers()->deviceDidComeOnline(record("127.0.0.2", 8009, "Chromecast-clone"));
  ASSERT_TRUE(holdsWithin(loop, 0, [&] { return controller->devices().size() == 2 && allDescribed(); }));
  tv.reset();
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.told().size() > 2; }));

  tv = receiver("127.0.0.1");
  ASSERT_TRUE(tv->ready());
  controller->receivers()->deviceDidComeOnline(record("127.0.0.1", 8009, "Chromecast-den"));
  ASSERT_TRUE(holdsWithin(loop, 5, [&] { return registry.told().size() > 3; }));
  const std::string removal = std::string("remove ") + kUuid;
  EXPECT_EQ(registry.told(), (std::vector<std::string>{"add 127.0.0.1", "add 127.0.0.2",
                                                       removal + " at 127.0.0.1", "add 127.0.0.1"}));
  EXPECT_EQ(controller->devices().size(), 2u);

  // The TV switched off once more: it alone leaves again.
  tv.reset();
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.told().size() > 4; }));
  EXPECT_EQ(registry.told().back(), removal + " at 127.0.0.1");
}

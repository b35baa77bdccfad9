// A second receiver that repeats a TV's uuid and friendly name from another
// address, announced by avahi-daemon under another instance name beside the
// Cast stand-in, with the renderer registry as the device menu. Nothing tells
// which is the TV: both are listed, whichever answered first, and neither is
// made current by itself. The look-alike neither stops the TV's play nor
// takes its place, nor does a goodbye of the TV; once the TV stops answering
// and its play is given up, the TV leaves and the look-alike stays listed,
// not as the current device.
// The controller's delays run on a fake clock; the peers answer in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/facade/CRVNMediaControllerWrapper.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

namespace {

constexpr char kUuid[] = "c10ec10ec10ec10ec10ec10ec10ec10e";
constexpr char kTVAddress[] = "127.0.0.1";
constexpr char kCloneAddress[] = "127.0.0.2";
constexpr char kScreenStream[] = "mirror://RizEvuzed?alias=CAST";

std::unique_ptr<CastReceiverPeer> denTV(const std::string& address) {
  return std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{
      .host = address, .appId = CRVNSettings::kCastReceiverAppIDDefault, .name = "Den TV", .uuid = kUuid});
}

size_t loads(const CastReceiverPeer& peer) { return peer.messagesOfType(kOCMediaNamespace, "LOAD").size(); }

size_t stops(const CastReceiverPeer& peer) {
  return peer.messagesOfType(kOCReceiverNamespace, "STOP").size() +
         peer.messagesOfType(kOCMediaNamespace, "STOP").size();
}

// "name@host" of each listed device, in list order.
std::vector<std::string> entries(const CRVNRendererRegistry::DeviceList& list) {
  std::vector<std::string> names;
  for (const auto& device : list)
    names.push_back(device->friendlyName().value_or("") + "@" + device->host().value_or(""));
  return names;
}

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

class CastReceiverClonePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    CRVNLogger::instance().reloadPathsForTesting();
    CRVNLogger::instance().prepare();
    avahi = std::make_unique<crvn::test::AvahiSandbox>();
    if (!avahi->error().empty()) GTEST_SKIP() << avahi->error();
    tv = denTV(kTVAddress);
    clone = denTV(kCloneAddress);
    ASSERT_TRUE(tv->ready() && clone->ready());
    registry.observeDevicesList(this, [this](const CRVNRendererRegistry::DeviceList& list) {
      std::lock_guard lock(mutex);
      observed.push_back(entries(list));
    });
    controller = ChromecastController::create(SerialQueue::create("cast-scan"));
    controller->setIsLocalAddress([](const std::string&) { return true; });  // the stand-ins are on loopback
    controller->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
    controller->setRendererRegistry({.addMediaRenderer =
                                         [this](std::shared_ptr<CRVNRendererDevice> device) {
                                           registry.addMediaRenderer(device, CRVNDeviceRoad::cast);
                                         },
                                     .removeDeviceWithUUID =
                                         [this](const std::string& uuid, const std::string& host) {
                                           registry.removeDeviceWithUUIDAtHost(uuid, host,
                                                                               CRVNDeviceRoad::cast);
                                         }});
    controller->scanChromecastDevices();
  }
  void TearDown() override {
    if (controller) {
      controller->disconnect();
      controller->stopScanningChromecastDevices();  // before the daemon ends
      loop.runUntilIdle();
    }
    CRVNLogger::instance().closeLogFile();
  }

  // Runs the main queue for a moment of real time, while the peers answer,
  // or until the condition holds.
  bool settle(const std::function<bool()>& condition) {
    for (int round = 0; round < 20; ++round) {
      loop.runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Settles and advances the fake clock a second at a time until the
  // condition holds; false when it did not within that many seconds.
  bool secondsUntil(int limit, const std::function<bool()>& condition) {
    for (int second = 0; second <= limit; ++second) {
      if (settle(condition)) return true;
      loop.advance(std::chrono::seconds(1));
    }
    return false;
  }
  std::shared_ptr<ChromecastDevice> current() {
    return std::dynamic_pointer_cast<ChromecastDevice>(registry.currentDevice());
  }
  void play() { controller->playOnDevice(current(), kScreenStream, "CorvaneTV", nullptr); }
  std::vector<std::vector<std::string>> observedLists() {
    std::lock_guard lock(mutex);
    return observed;
  }

  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  std::unique_ptr<crvn::test::AvahiSandbox> avahi;
  std::unique_ptr<CastReceiverPeer> tv;
  std::unique_ptr<CastReceiverPeer> clone;
  CRVNMediaControllerWrapper registry{nullptr};
  std::shared_ptr<ChromecastController> controller;
  std::mutex mutex;
  std::vector<std::vector<std::string>> observed;
};

}  // namespace

TEST_F(CastReceiverClonePeer, ALookAlikeAnnouncedBeforeTheSearchIsListedBesideTheTV) {
  ASSERT_GT(avahi->publishAt("clone.local", kCloneAddress, "Chromecast-clone", "_googlecast._tcp", 8009), 0);
  ASSERT_GT(avahi->publish("Chromecast-den", "_googlecast._tcp", 8009), 0);
  const std::vector<std::string> both{std::string("Den TV@") + kTVAddress,
                                      std::string("Den TV@") + kCloneAddress};
  ASSERT_TRUE(secondsUntil(15,
                           [&] {
                             auto listed = entries(registry.rendererDevices());
                             std::sort(listed.begin(), listed.end());
                             return listed == both;
                           }))
      << "listed: " << entries(registry.rendererDevices()).size();
  EXPECT_EQ(current(), nullptr);
  ASSERT_TRUE(logShows("both are listed, for the user to tell apart by their addresses"));
}

TEST_F(CastReceiverClonePeer, ALookAlikeNeitherStopsNorReplacesTheTVUntilTheTVStopsAnswering) {
  const std::vector<std::string> atTV{std::string("Den TV@") + kTVAddress};
  const pid_t announcement = avahi->publish("Chromecast-den", "_googlecast._tcp", 8009);
  ASSERT_GT(announcement, 0);
  ASSERT_TRUE(secondsUntil(10, [&] { return entries(registry.rendererDevices()) == atTV; }));
  ASSERT_TRUE(registry.setCurrentDeviceWithUUID(kUuid, false));
  const auto tvDevice = current();
  ASSERT_TRUE(tvDevice);
  play();
  ASSERT_TRUE(secondsUntil(10, [&] { return loads(*tv) == 1; })) << "the play did not reach the TV";

  // The look-alike is announced, described, probed and listed beside the
  // TV; for ten seconds more the TV stays current, and its play goes on.
  ASSERT_GT(avahi->publishAt("clone.local", kCloneAddress, "Chromecast-clone", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(secondsUntil(10, [&] {
    const auto devices = controller->devices();
    return std::any_of(devices.begin(), devices.end(), [](const auto& device) {
      return device->host() == kCloneAddress && device->described();
    });
  })) << "the look-alike was not described";
  const std::vector<std::string> atBoth{std::string("Den TV@") + kTVAddress,
                                        std::string("Den TV@") + kCloneAddress};
  const auto listed = [&] {
    auto names = entries(registry.rendererDevices());
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_TRUE(secondsUntil(5, [&] { return listed() == atBoth; })) << "the look-alike was not listed";
  // The TV's goodbye, which any host on the link could send, stops nothing.
  avahi->unpublish(announcement);
  ASSERT_TRUE(logShows("said goodbye"));
  const size_t listsBefore = observedLists().size();
  for (int second = 0; second < 10; ++second) {
    settle([] { return false; });
    loop.advance(std::chrono::seconds(1));
    ASSERT_EQ(listed(), atBoth) << "after " << second << " s";
    ASSERT_EQ(current(), tvDevice) << "after " << second << " s";
  }
  EXPECT_EQ(observedLists().size(), listsBefore) << "the list changed after the TV's goodbye";
  EXPECT_EQ(stops(*tv), 0u);
  auto manager = controller->deviceManager();
  EXPECT_TRUE(manager && manager->connected());

  // A new play reaches the TV, and nothing reaches the look-alike.
  play();
  EXPECT_TRUE(secondsUntil(5, [&] { return loads(*tv) == 2; })) << "the second play did not reach the TV";
  EXPECT_EQ(clone->eventCount("connect"), 0u);

  // The TV stops answering: once its play's reconnections give up (five
  // refused connections, 81 s after the loss), it leaves, and the current
  // choice with it; the look-alike stays listed, and the user picks it or
  // not. Named as the TV there, it may be asked what it runs for the STOP
  // owed to the TV, but nothing is launched, loaded or stopped there.
  tv.reset();
  const std::vector<std::string> atNewAddress{std::string("Den TV@") + kCloneAddress};
  ASSERT_TRUE(secondsUntil(95, [&] { return entries(registry.rendererDevices()) == atNewAddress; }))
      << "the TV did not leave, or the look-alike with it";
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(registry.currentRenderer(), nullptr);
  EXPECT_EQ(clone->messagesOfType(kOCReceiverNamespace, "LAUNCH").size(), 0u);
  EXPECT_EQ(loads(*clone), 0u);
  EXPECT_EQ(stops(*clone), 0u);
}

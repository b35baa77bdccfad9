// The search for a Cast receiver that stopped answering, over a private Avahi
// daemon and the receiver stand-in: it goes on while the receiver is still
// announced, until the receiver is found again at its own address. The
// controller's delays run on a fake clock; the peers answer in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;

namespace {

// What the registry was told, in order: "add <host>" and "remove at <host>".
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
                [this](const std::string&, const std::string& host) {
                  std::lock_guard lock(mutex);
                  events.push_back("remove at " + host);
                }};
  }
  size_t count(const std::string& event) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(events.begin(), events.end(), event));
  }
};

// Advances the fake clock a second at a time, giving the network up to a
// second of real time after each, until the condition holds.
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

std::string logText() {
  CRVNLogger::instance().waitUntilWritten();
  std::ifstream in(CRVNLogger::instance().logDirURL() / "corvanetv.log");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

// The TV stops answering while its announcement stays; meanwhile another host
// announces the TV's service name at its own address and answers for it.
// That record does not end the search for the TV: the TV is probed on at its
// own address, and, answering again, is found and listed there.
TEST(ChromecastControllerRenewalPeer, ARecordOfAnotherHostWithTheLostReceiversNameDoesNotEndItsSearch) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  CastReceiverPeer tv({.appId = CRVNSettings::kCastReceiverAppIDDefault,
                       .name = "Den TV",
                       .uuid = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a"});
  CastReceiverPeer other({.host = "127.0.0.2",
                          .appId = CRVNSettings::kCastReceiverAppIDDefault,
                          .name = "Den TV",
                          .uuid = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"});
  ASSERT_TRUE(tv.ready());
  ASSERT_TRUE(other.ready());
  crvn::test::TempHome home;
  CRVNLogger::instance().reloadPathsForTesting();
  CRVNLogger::instance().prepare();
  crvn::test::FakeMainLoop loop;
  Registry registry;
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->setIsLocalAddress([](const std::string&) { return true; });
  controller->setRendererRegistry(registry.hooks());
  controller->scanChromecastDevices();
  avahi.publish("Chromecast-den", "_googlecast._tcp", 8009);
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.count("add 127.0.0.1") == 1; }));

  tv.command(Dict{{"cmd", "description"}, {"enabled", false}});
  ASSERT_TRUE(holdsWithin(loop, 10, [&] { return registry.count("remove at 127.0.0.1") == 1; }));
  // The scanner's report of the other host's announcement of that name.
  auto elsewhere = std::make_shared<OCDevice>("127.0.0.2", 8009);
  elsewhere->friendlyName = "Chromecast-den";
  controller->receivers()->deviceDidComeOnline(elsewhere);
  ASSERT_TRUE(holdsWithin(loop, 5, [&] { return registry.count("add 127.0.0.2") == 1; }));

  tv.command(Dict{{"cmd", "description"}, {"enabled", true}});
  EXPECT_TRUE(holdsWithin(loop, 2 * 30 + 10, [&] { return registry.count("add 127.0.0.1") == 2; }));
  EXPECT_NE(logText().find("Chromecast device \"Chromecast-den\" answers again at 127.0.0.1"),
            std::string::npos);
  controller->stopScanningChromecastDevices();
  CRVNLogger::instance().closeLogFile();
}

// A receiver that Avahi announces on two interfaces (loopback and a veth end
// of the test's namespace) resolves at two addresses: each is a record of its
// own, described and probed at its own address alone, and registered at its
// address (nothing tells it from a copy of the receiver at another host).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::CastReceiverPeer;
using ::testing::UnorderedElementsAre;

namespace {

constexpr char kUuid[] = "d00dfeedd00dfeedd00dfeedd00dfeed";
constexpr char kDescriptionPath[] = "/ssdp/device-desc.xml";

// Runs the fake main queue (never its clock) until the condition holds; false
// when it did not within a generous bound.
bool runUntil(crvn::test::FakeMainLoop& loop, const std::function<bool()>& condition) {
  for (int round = 0; round < 2000; ++round) {
    loop.runUntilIdle();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<Value> descriptionRequests(const CastReceiverPeer& peer) {
  std::vector<Value> requests;
  for (const auto& event : peer.events("http"))
    if (event["path"].stringOr("") == kDescriptionPath) requests.push_back(event);
  return requests;
}

}  // namespace

TEST(ChromecastControllerTwoAddressesPeer, AReceiverAtTwoAddressesIsRegisteredAtEachAndEachRecordKeepsToIt) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  crvn::test::VethPair lan("crvn0", "crvn0p", "10.77.0.1/24");
  ASSERT_TRUE(lan.ok());
  crvn::test::AvahiSandbox avahi({"lo", "crvn0"});
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  CastReceiverPeer peer({.host = "127.0.0.1",
                         .appId = CRVNSettings::kCastReceiverAppIDDefault,
                         .name = "Den TV",
                         .uuid = kUuid,
                         .everyAddress = true});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;  // the heartbeat waits for this clock
  std::vector<std::shared_ptr<CRVNRendererDevice>> added;
  std::vector<std::string> removed;
  auto controller = ChromecastController::create(SerialQueue::create("cast-scan"));
  controller->setIsLocalAddress([](const std::string&) { return true; });  // loopback too
  controller->setRendererRegistry(
      {.addMediaRenderer = [&](std::shared_ptr<CRVNRendererDevice> device) { added.push_back(device); },
       .removeDeviceWithUUID = [&](const std::string& uuid,
                                   const std::string&) { removed.push_back(uuid); }});
  controller->scanChromecastDevices();
  ASSERT_GT(avahi.publish("Chromecast-den", "_googlecast._tcp", 8009, {"fn=Den TV"}), 0);

  // Both resolutions have reached the controller and both records are described.
  ASSERT_TRUE(runUntil(loop,
                       [&] {
                         const auto devices = controller->devices();
                         return devices.size() == 2 &&
                                std::all_of(devices.begin(), devices.end(),
                                            [](const auto& device) { return device->uuid().has_value(); });
                       }))
      << controller->devices().size() << " devices, " << added.size() << " registered";
  loop.runUntilIdle();
  std::vector<std::vector<std::string>> addresses;
  for (const auto& device : controller->devices()) addresses.push_back(device->addresses());
  EXPECT_THAT(addresses, UnorderedElementsAre(std::vector<std::string>{"127.0.0.1"},
                                              std::vector<std::string>{"10.77.0.1"}));
  ASSERT_TRUE(runUntil(loop, [&] { return added.size() == 2; })) << added.size() << " registered";
  EXPECT_TRUE(removed.empty());

  // The heartbeats run on: each second of the clock brings at most one probe
  // a record, each at its record's address.
  // The fetches; the first probes come a heartbeat interval later.
  ASSERT_TRUE(runUntil(loop, [&] { return descriptionRequests(peer).size() >= 2; }));
  size_t seconds = 0;
  for (int probe = 0; probe < 4; ++probe) {
    const size_t before = descriptionRequests(peer).size();
    ASSERT_TRUE(runUntil(loop, [&] {
      loop.advance(ChromecastDevice::kHeartbeatInterval);
      ++seconds;
      return descriptionRequests(peer).size() > before;
    })) << "the heartbeat stopped";
  }
  loop.runUntilIdle();
  const auto requests = descriptionRequests(peer);
  EXPECT_LE(requests.size(), 2 * (seconds + 2));
  std::set<std::string> probed;
  for (const auto& request : requests) probed.insert(request["local"].stringOr(""));
  EXPECT_EQ(probed, (std::set<std::string>{"127.0.0.1", "10.77.0.1"}));
  // Each registered is still the controller's record at its own address.
  ASSERT_EQ(added.size(), 2u);
  const auto records = controller->devices();
  std::set<std::string> registered;
  for (const auto& device : added) {
    EXPECT_NE(std::find(records.begin(), records.end(), device), records.end());
    EXPECT_EQ(device->addresses(), std::vector<std::string>{device->host().value_or("")});
    registered.insert(device->host().value_or(""));
  }
  EXPECT_EQ(registered, (std::set<std::string>{"127.0.0.1", "10.77.0.1"}));
  EXPECT_TRUE(removed.empty());
  controller->stopScanningChromecastDevices();
}

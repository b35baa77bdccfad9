#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceScanner.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;

namespace {

MdnsAddress ipv4(const char* text, uint16_t port) {
  MdnsAddress address;
  address.family = AF_INET;
  inet_pton(AF_INET, text, address.bytes.data());
  address.port = port;
  return address;
}

MdnsAddress ipv6(const char* text, uint16_t port) {
  MdnsAddress address;
  address.family = AF_INET6;
  inet_pton(AF_INET6, text, address.bytes.data());
  address.port = port;
  return address;
}

// The private Avahi daemon announces on loopback, which a scanner refuses by default.
std::shared_ptr<OCDeviceScanner> scannerAcceptingLoopback(const std::string& label) {
  auto scanner = OCDeviceScanner::init(SerialQueue::create(label));
  scanner->setIsLocalAddress([](const std::string&) { return true; });
  return scanner;
}

class RecordingListener : public OCDeviceScannerListener {
 public:
  void deviceDidComeOnline(const std::shared_ptr<OCDevice>& device) override {
    std::lock_guard lock(mutex);
    online.push_back(device);
    strangersAtWork += PeerLogScope::isStrangerAtWork();
    changed.notify_all();
  }
  void deviceDidGoOffline(const std::shared_ptr<OCDevice>& device) override {
    std::lock_guard lock(mutex);
    offline.push_back(device);
    changed.notify_all();
  }
  void searchDidFindAllForNow() override {
    std::lock_guard lock(mutex);
    onlineWhenAllFound.push_back(online.size());
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(15), condition);
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<OCDevice>> online, offline;
  size_t strangersAtWork = 0;  // of the comings online
  // How many had come online each time the search found all for now.
  std::vector<size_t> onlineWhenAllFound;
};

}  // namespace

TEST(OCDeviceScanner, RecordFromAnIPv4Address) {
  auto device = OCDeviceScanner::deviceFromAddress("Living Room", ipv4("192.168.1.20", 8009));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ipAddress(), "192.168.1.20");
  EXPECT_EQ(device->servicePort(), 8009u);
  EXPECT_EQ(device->friendlyName, "Living Room");
}

TEST(OCDeviceScanner, RecordFromAnIPv6AddressHasNoScopeOrBrackets) {
  auto device = OCDeviceScanner::deviceFromAddress("TV", ipv6("fe80::1:2", 8009));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->ipAddress(), "fe80::1:2");
}

TEST(OCDeviceScanner, PortZeroOrAnotherFamilyGivesNoRecord) {
  EXPECT_FALSE(OCDeviceScanner::deviceFromAddress("TV", ipv4("10.0.0.1", 0)));
  MdnsAddress other = ipv4("10.0.0.1", 8009);
  other.family = AF_UNIX;
  EXPECT_FALSE(OCDeviceScanner::deviceFromAddress("TV", other));
}

TEST(OCDeviceScanner, StopWithoutSearchChangesNothingAndStopEndsTheSearch) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  crvn::test::TempHome home;
  auto listener = std::make_shared<RecordingListener>();
  auto scanner = scannerAcceptingLoopback("scanner-test");
  scanner->addListener(listener);
  scanner->stopScan();
  scanner->stopScan();
  scanner->startScan();
  ASSERT_GT(avahi.publish("Before", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->online.empty(); }));
  {
    std::lock_guard lock(listener->mutex);
    ASSERT_EQ(listener->online.size(), 1u);
    EXPECT_EQ(listener->online[0]->friendlyName, "Before");
    EXPECT_TRUE(listener->offline.empty());
  }

  scanner->stopScan();
  // A second scanner sees what is published next; the stopped one must not.
  auto witness = std::make_shared<RecordingListener>();
  auto other = scannerAcceptingLoopback("scanner-witness");
  other->addListener(witness);
  other->startScan();
  ASSERT_GT(avahi.publish("After", "_googlecast._tcp", 8010), 0);
  ASSERT_TRUE(witness->waitUntil([&] {
    for (auto& device : witness->online)
      if (device->friendlyName == "After") return true;
    return false;
  }));
  other->stopScan();
  std::lock_guard lock(listener->mutex);
  EXPECT_EQ(listener->online.size(), 1u);
}

TEST(OCDeviceScanner, PublishedReceiverComesOnlineAndGoesOffline) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  crvn::test::TempHome home;
  auto listener = std::make_shared<RecordingListener>();
  auto scanner = scannerAcceptingLoopback("scanner-test");
  scanner->addListener(listener);
  scanner->startScan();
  const pid_t publication = avahi.publish("Test TV", "_googlecast._tcp", 8009, {"id=0123", "fn=Test TV"});
  ASSERT_GT(publication, 0);
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->online.empty(); }));
  {
    std::lock_guard lock(listener->mutex);
    EXPECT_EQ(listener->online[0]->ipAddress(), "127.0.0.1");
    EXPECT_EQ(listener->online[0]->servicePort(), 8009u);
    EXPECT_EQ(listener->online[0]->friendlyName, "Test TV");
  }
  avahi.unpublish(publication);
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->offline.empty(); }));
  std::lock_guard lock(listener->mutex);
  EXPECT_EQ(listener->offline[0]->friendlyName, "Test TV");
  EXPECT_EQ(listener->offline[0]->ipAddress(), "");
  EXPECT_EQ(listener->offline[0]->servicePort(), 0u);
}

// The receivers announced when a search begins have all come online when it
// says it has found all for now, once; a new search says so again.
TEST(OCDeviceScanner, TheReceiversAnnouncedAtTheStartComeOnlineBeforeAllIsFoundForNow) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  crvn::test::TempHome home;
  avahi.publish("Den TV", "_googlecast._tcp", 8009);
  avahi.publish("Attic TV", "_googlecast._tcp", 8010);
  // Both are announced before the search under test begins.
  auto witness = std::make_shared<RecordingListener>();
  auto first = scannerAcceptingLoopback("scanner-witness");
  first->addListener(witness);
  first->startScan();
  ASSERT_TRUE(witness->waitUntil([&] { return witness->online.size() == 2; }));
  first->stopScan();

  auto listener = std::make_shared<RecordingListener>();
  auto scanner = scannerAcceptingLoopback("scanner-test");
  scanner->addListener(listener);
  scanner->startScan();
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->onlineWhenAllFound.empty(); }));
  avahi.publish("Hall TV", "_googlecast._tcp", 8011);
  ASSERT_TRUE(listener->waitUntil([&] { return listener->online.size() == 3; }));
  {
    std::lock_guard lock(listener->mutex);
    EXPECT_EQ(listener->onlineWhenAllFound, std::vector<size_t>{2});
  }
  scanner->startScan();
  ASSERT_TRUE(listener->waitUntil([&] { return listener->onlineWhenAllFound.size() == 2; }));
  std::lock_guard lock(listener->mutex);
  EXPECT_EQ(listener->onlineWhenAllFound[1], 6u);
  scanner->stopScan();
}

// A service found whose host's address does not answer (its record lost, or
// late) does not resolve: it is resolved again, later each time, and comes
// online once the address answers, without being announced anew; until then
// the search has not found all for now. The scanner's delays wait for a fake
// clock; the daemon answers in real time.
TEST(OCDeviceScanner, AServiceThatDidNotResolveIsResolvedAgainUntilItResolves) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  ASSERT_GT(avahi.publishOnHost("den.local", "Chromecast-den", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(avahi.waitUntilBrowsed("Chromecast-den", "_googlecast._tcp"));
  auto queue = SerialQueue::create("scanner-test");
  auto scanner = OCDeviceScanner::init(queue);
  scanner->setIsLocalAddress([](const std::string&) { return true; });
  auto listener = std::make_shared<RecordingListener>();
  scanner->addListener(listener);
  scanner->startScan();
  // Found: its first resolution has begun by the time the queue is idle.
  for (int round = 0; round < 1000 && !scanner->isAnnounced("Chromecast-den"); ++round)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(scanner->isAnnounced("Chromecast-den"));
  queue->sync([] {});
  // Two resolutions time out, the second begun a second after the first ended.
  loop.advance(OCDeviceScanner::kResolveTimeout);
  queue->sync([] {});
  loop.advance(OCDeviceScanner::resolveRetryDelay(1));
  queue->sync([] {});
  loop.advance(OCDeviceScanner::kResolveTimeout);
  queue->sync([] {});
  {
    std::lock_guard lock(listener->mutex);
    EXPECT_TRUE(listener->online.empty());
    EXPECT_TRUE(listener->onlineWhenAllFound.empty()) << "the search found all without Den";
  }

  ASSERT_GT(avahi.publishAddress("den.local", "127.0.0.1"), 0);
  ASSERT_TRUE(avahi.waitUntilResolved("den.local", "127.0.0.1"));
  loop.advance(OCDeviceScanner::resolveRetryDelay(2));
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->onlineWhenAllFound.empty(); }))
      << "Den was not resolved again";
  scanner->stopScan();
  std::lock_guard lock(listener->mutex);
  ASSERT_EQ(listener->online.size(), 1u);
  EXPECT_EQ(listener->online[0]->friendlyName, "Chromecast-den");
  EXPECT_EQ(listener->online[0]->ipAddress(), "127.0.0.1");
  EXPECT_EQ(listener->onlineWhenAllFound, std::vector<size_t>{1});
}

// Resolutions tried again wait longer each time, up to a minute: a service
// that never resolves costs a resolution a minute.
TEST(OCDeviceScanner, ResolutionsTriedAgainWaitLongerEachTimeUpToAMinute) {
  const std::pair<int, int> cases[] = {{1, 1},  {2, 2},  {3, 4},  {4, 8},   {5, 16},
                                       {6, 32}, {7, 60}, {8, 60}, {100, 60}};
  for (const auto& [timedOut, seconds] : cases)
    EXPECT_EQ(OCDeviceScanner::resolveRetryDelay(timedOut), std::chrono::seconds(seconds))
        << timedOut << " timed out";
}

TEST(OCDeviceScanner, SecondStartLeavesOneSearch) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  crvn::test::TempHome home;
  auto listener = std::make_shared<RecordingListener>();
  auto scanner = scannerAcceptingLoopback("scanner-test");
  scanner->addListener(listener);
  scanner->startScan();
  scanner->startScan();
  avahi.publish("Kitchen", "_googlecast._tcp", 8009);
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->online.empty(); }));
  // One resolution per found service: a second browser would add a second report.
  auto marker = avahi.publish("Marker", "_googlecast._tcp", 8010);
  ASSERT_GT(marker, 0);
  ASSERT_TRUE(listener->waitUntil([&] {
    for (auto& device : listener->online)
      if (device->friendlyName == "Marker") return true;
    return false;
  }));
  std::lock_guard lock(listener->mutex);
  int kitchen = 0;
  for (auto& device : listener->online) kitchen += device->friendlyName == "Kitchen";
  EXPECT_EQ(kitchen, 1);
}

namespace {

// A private Avahi daemon on loopback and on a veth end of the test's
// namespace (10.77.0.1/24), which puts each service at two addresses.
class OCDeviceScannerOnTwoInterfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
    lan = std::make_unique<crvn::test::VethPair>("crvn0", "crvn0p", "10.77.0.1/24");
    ASSERT_TRUE(lan->ok());
    avahi = std::make_unique<crvn::test::AvahiSandbox>(std::vector<std::string>{"lo", "crvn0"});
    if (!avahi->error().empty()) GTEST_SKIP() << avahi->error();
  }

  std::unique_ptr<crvn::test::VethPair> lan;
  std::unique_ptr<crvn::test::AvahiSandbox> avahi;
  crvn::test::TempHome home;
};

}  // namespace

TEST_F(OCDeviceScannerOnTwoInterfaces, AReceiverComesOnlineAtEachAddressAndGoesOfflineOnce) {
  auto listener = std::make_shared<RecordingListener>();
  auto scanner = scannerAcceptingLoopback("scanner-test");
  scanner->addListener(listener);
  scanner->startScan();
  const pid_t publication = avahi->publish("Den", "_googlecast._tcp", 8009);
  ASSERT_GT(publication, 0);
  ASSERT_TRUE(listener->waitUntil([&] { return listener->online.size() >= 2; }));
  {
    std::lock_guard lock(listener->mutex);
    std::vector<std::string> addresses;
    for (auto& device : listener->online) addresses.push_back(device->ipAddress());
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.77.0.1", "127.0.0.1"}));
  }
  // Gone from both interfaces, it goes offline once; a service published
  // afterwards marks the end of what its removal brought.
  avahi->unpublish(publication);
  ASSERT_TRUE(listener->waitUntil([&] { return !listener->offline.empty(); }));
  ASSERT_GT(avahi->publish("Marker", "_googlecast._tcp", 8010), 0);
  ASSERT_TRUE(listener->waitUntil([&] {
    int marker = 0;
    for (auto& device : listener->online) marker += device->friendlyName == "Marker";
    return marker == 2;
  }));
  std::lock_guard lock(listener->mutex);
  ASSERT_EQ(listener->offline.size(), 1u);
  EXPECT_EQ(listener->offline[0]->friendlyName, "Den");
}

// A scanner as the program has it takes receivers at other hosts of the
// local network only: at loopback or at this computer's own network address,
// this computer would fetch from its own servers. Whatever address an
// announcement names (the television's, this computer's), any host may have
// sent it: what it makes the program do is a stranger's work.
TEST_F(OCDeviceScannerOnTwoInterfaces, TheProgramsScannerRefusesThisComputersOwnAddresses) {
  PeerLogScope::setTelevisionTest([](std::string_view address) { return address == "10.77.0.5"; });
  auto listener = std::make_shared<RecordingListener>();
  auto scanner = OCDeviceScanner::init(SerialQueue::create("scanner-lan"));
  scanner->addListener(listener);
  scanner->startScan();
  auto witness = std::make_shared<RecordingListener>();
  auto everything = scannerAcceptingLoopback("scanner-witness");
  everything->addListener(witness);
  everything->startScan();
  // This computer's own receiver resolves at 127.0.0.1 and 10.77.0.1; the
  // television, published once that is done, at 10.77.0.5 on both interfaces.
  ASSERT_GT(avahi->publish("Own", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(witness->waitUntil([&] { return witness->online.size() >= 2; }));
  ASSERT_GT(avahi->publishAt("tv.local", "10.77.0.5", "TV", "_googlecast._tcp", 8009), 0);
  ASSERT_TRUE(listener->waitUntil([&] {
    return std::count_if(listener->online.begin(), listener->online.end(),
                         [](const auto& device) { return device->friendlyName == "TV"; }) == 2;
  }));
  everything->stopScan();
  scanner->stopScan();
  PeerLogScope::setTelevisionTest(nullptr);
  std::lock_guard lock(listener->mutex);
  for (const auto& device : listener->online) {
    EXPECT_EQ(device->friendlyName, "TV");
    EXPECT_EQ(device->ipAddress(), "10.77.0.5");
  }
  EXPECT_EQ(listener->strangersAtWork, listener->online.size());
}

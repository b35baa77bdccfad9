#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/mdns/MdnsBrowser.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;

namespace {

struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<MdnsService> found, removed;
  std::vector<std::pair<MdnsService, MdnsAddress>> resolved;
  // How many services had been found when the daemon said its answers were all in.
  std::vector<size_t> allForNow;

  MdnsBrowser::Listener listener() {
    MdnsBrowser::Listener listener;
    listener.found = [this](const MdnsService& service) { add(found, service); };
    listener.removed = [this](const MdnsService& service) { add(removed, service); };
    listener.resolved = [this](const MdnsService& service, const MdnsAddress& address) {
      std::lock_guard lock(mutex);
      resolved.emplace_back(service, address);
      changed.notify_all();
    };
    listener.allForNow = [this] {
      std::lock_guard lock(mutex);
      allForNow.push_back(found.size());
      changed.notify_all();
    };
    return listener;
  }
  void add(std::vector<MdnsService>& list, const MdnsService& service) {
    std::lock_guard lock(mutex);
    list.push_back(service);
    changed.notify_all();
  }
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(15), condition);
  }
};

}  // namespace

TEST(MdnsBrowser, WithoutADaemonBrowsingFails) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  // The sandbox's bus stays; its avahi-daemon ends.
  std::ifstream pidFile("/run/avahi-daemon/pid");
  pid_t pid = 0;
  pidFile >> pid;
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Events events;
  auto browser = MdnsBrowser::create(SerialQueue::create("mdns-test"), events.listener());
  EXPECT_FALSE(browser->browse("_googlecast._tcp.", ""));
  EXPECT_NE(browser->failureReason().find("avahi-daemon is not running"), std::string::npos)
      << browser->failureReason();
}

TEST(MdnsBrowser, WithoutASystemBusTheReasonSaysSo) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  avahi.stopDaemon();
  avahi.stopBus();
  Events events;
  auto browser = MdnsBrowser::create(SerialQueue::create("mdns-test"), events.listener());
  EXPECT_FALSE(browser->browse("_googlecast._tcp.", ""));
  EXPECT_NE(browser->failureReason().find("system message bus"), std::string::npos) << browser->failureReason();
}

TEST(MdnsBrowser, ADaemonThatStartsLaterOrRestartsIsBrowsedAgain) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  avahi.stopDaemon();
  Events events;
  auto browser = MdnsBrowser::create(SerialQueue::create("mdns-test"), events.listener());
  EXPECT_FALSE(browser->browse("_googlecast._tcp.", ""));
  // The daemon appears: the browse starts by itself.
  ASSERT_EQ(avahi.startDaemon(), "");
  avahi.publish("Kitchen", "_googlecast._tcp", 8009);
  ASSERT_TRUE(events.waitUntil([&] { return events.found.size() == 1; }));
  // A restart: the same browser sees what is published afterwards.
  avahi.stopDaemon();
  ASSERT_EQ(avahi.startDaemon(), "");
  avahi.publish("Lounge", "_googlecast._tcp", 8009);
  ASSERT_TRUE(events.waitUntil([&] {
    return std::any_of(events.found.begin(), events.found.end(),
                       [](const MdnsService& service) { return service.name == "Lounge"; });
  }));
  MdnsService lounge;
  {
    std::lock_guard lock(events.mutex);
    for (const auto& service : events.found)
      if (service.name == "Lounge") lounge = service;
  }
  browser->resolve(lounge, std::chrono::seconds(5));
  ASSERT_TRUE(events.waitUntil([&] { return !events.resolved.empty(); }));
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.resolved[0].second.family, AF_INET);
}

TEST(MdnsBrowser, FindsResolvesAndLosesAService) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  Events events;
  auto browser = MdnsBrowser::create(SerialQueue::create("mdns-test"), events.listener());
  ASSERT_TRUE(browser->browse("_googlecast._tcp.", ""));
  const pid_t publication = avahi.publish("Bedroom", "_googlecast._tcp", 8009);
  ASSERT_TRUE(events.waitUntil([&] { return !events.found.empty(); }));
  MdnsService service;
  {
    std::lock_guard lock(events.mutex);
    service = events.found[0];
  }
  EXPECT_EQ(service.name, "Bedroom");
  browser->resolve(service, std::chrono::seconds(5));
  ASSERT_TRUE(events.waitUntil([&] { return !events.resolved.empty(); }));
  {
    std::lock_guard lock(events.mutex);
    const MdnsAddress& address = events.resolved[0].second;
    EXPECT_EQ(address.family, AF_INET);
    EXPECT_EQ(address.port, 8009);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, address.bytes.data(), text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.1");
  }
  avahi.unpublish(publication);
  ASSERT_TRUE(events.waitUntil([&] { return !events.removed.empty(); }));
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.removed[0].name, "Bedroom");
}

TEST(MdnsBrowser, StopEndsTheReports) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  Events events;
  auto queue = SerialQueue::create("mdns-test");
  auto browser = MdnsBrowser::create(queue, events.listener());
  ASSERT_TRUE(browser->browse("_googlecast._tcp.", ""));
  browser->stop();
  avahi.publish("Hall", "_googlecast._tcp", 8009);
  // A second browser sees the service; the stopped one never reports it.
  Events witness;
  auto second = MdnsBrowser::create(queue, witness.listener());
  ASSERT_TRUE(second->browse("_googlecast._tcp.", ""));
  ASSERT_TRUE(witness.waitUntil([&] { return !witness.found.empty(); }));
  queue->sync([] {});
  std::lock_guard lock(events.mutex);
  EXPECT_TRUE(events.found.empty());
}

// The services the daemon knows when a browse begins are all reported before
// it says that its first answers are in, which it says once.
TEST(MdnsBrowser, TellsOnceWhenTheServicesKnownAtTheStartAreAllReported) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  crvn::test::AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  avahi.publish("Den", "_googlecast._tcp", 8009);
  avahi.publish("Attic", "_googlecast._tcp", 8010);
  auto queue = SerialQueue::create("mdns-test");
  // Both are announced (a first browser sees them) before the browse under test begins.
  Events witness;
  auto first = MdnsBrowser::create(queue, witness.listener());
  ASSERT_TRUE(first->browse("_googlecast._tcp.", ""));
  ASSERT_TRUE(witness.waitUntil([&] { return witness.found.size() == 2; }));
  Events events;
  auto browser = MdnsBrowser::create(queue, events.listener());
  ASSERT_TRUE(browser->browse("_googlecast._tcp.", ""));
  ASSERT_TRUE(events.waitUntil([&] { return !events.allForNow.empty(); }));
  avahi.publish("Hall", "_googlecast._tcp", 8011);  // a later announcement tells nothing more
  ASSERT_TRUE(events.waitUntil([&] { return events.found.size() == 3; }));
  queue->sync([] {});
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.allForNow, std::vector<size_t>{2});
}

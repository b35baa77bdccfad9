#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/net/Interfaces.h"
#include "platform/net/NetlinkMonitor.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr auto kEventDeadline = 5s;

// Records, at each onChange, whether the address is present at that moment.
class AddressWatch {
 public:
  explicit AddressWatch(std::string address) : address_(std::move(address)) {}

  std::function<void()> callback() {
    return [this] {
      const auto listed = listIPv4Interfaces();
      const bool present = std::any_of(listed.begin(), listed.end(),
                                       [&](const auto& entry) { return entry.ipv4 == address_; });
      std::lock_guard lock(mutex_);
      seen_.push_back(present);
      changed_.notify_all();
    };
  }

  // Waits for a call that saw the address in the given state after the
  // first `after` calls.
  bool waitFor(bool present, size_t after) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventDeadline, [&] {
      return std::find(seen_.begin() + static_cast<long>(std::min(after, seen_.size())), seen_.end(),
                       present) != seen_.end();
    });
  }

  size_t calls() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::string address_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> seen_;
};

TEST(NetlinkMonitorTest, FiresAfterAddressAddedAndAfterAddressRemoved) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  // Left down, so no carrier events interleave with the address events.
  ASSERT_EQ(
      test::runCommand({"ip", "link", "add", "name", "crvn0", "type", "veth", "peer", "name", "crvn0p"}), 0);
  AddressWatch watch("10.77.0.1");
  NetlinkMonitor monitor;
  ASSERT_TRUE(monitor.start(watch.callback()));

  ASSERT_EQ(test::runCommand({"ip", "addr", "add", "10.77.0.1/24", "dev", "crvn0"}), 0);
  EXPECT_TRUE(watch.waitFor(true, 0));
  const size_t afterAdd = watch.calls();
  ASSERT_EQ(test::runCommand({"ip", "addr", "del", "10.77.0.1/24", "dev", "crvn0"}), 0);
  EXPECT_TRUE(watch.waitFor(false, afterAdd));
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
}

TEST(NetlinkMonitorTest, RefusesSecondStartAndRestartsAfterStop) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  AddressWatch watch("10.77.0.1");
  NetlinkMonitor monitor;
  ASSERT_TRUE(monitor.start(watch.callback()));
  EXPECT_FALSE(monitor.start(watch.callback()));
  monitor.stop();
  monitor.stop();
  EXPECT_EQ(watch.calls(), 0u);

  ASSERT_TRUE(monitor.start(watch.callback()));
  test::VethPair link("crvn0", "crvn0p", "10.77.0.1/24");
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(watch.waitFor(true, 0));
}

TEST(NetlinkMonitorTest, StopFromCallbackEndsTheMonitor) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
  NetlinkMonitor monitor;
  std::mutex mutex;
  std::condition_variable stopped;
  int calls = 0;
  ASSERT_TRUE(monitor.start([&] {
    monitor.stop();
    std::lock_guard lock(mutex);
    ++calls;
    stopped.notify_all();
  }));
  test::VethPair link("crvn0", "crvn0p", "10.77.0.1/24");
  ASSERT_TRUE(link.ok());
  std::unique_lock lock(mutex);
  ASSERT_TRUE(stopped.wait_for(lock, kEventDeadline, [&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(monitor.isRunning());
}

}  // namespace

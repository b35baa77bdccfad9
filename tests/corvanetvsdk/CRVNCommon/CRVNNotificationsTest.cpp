#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNCore.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/FakeMainLoop.h"

using namespace crvn;

namespace {
// Records what reaches an observer registered through the bus.
struct Recorder {
  std::vector<std::string> names;
  std::vector<bool> postNow;
  std::vector<bool> onMain;
  void listen(const std::string& name) {
    CRVNNotifications::RegisterObserver(this, name, [this](const Notification& n) {
      names.push_back(n.name());
      postNow.push_back(n.userInfo().find(kPostingStyleKey)->boolOr(false));
      onMain.push_back(mainQueue().isCurrent());
    });
  }
  ~Recorder() { CRVNNotifications::UnregisterObserver(this); }
};
}  // namespace

TEST(CRVNNotificationsTest, SoonPostsOfOneNameAreDeliveredOnceNowPostsEachOnTheMainQueue) {
  test::FakeMainLoop loop;
  Recorder recorder;
  recorder.listen(CRVN_RENDERER_DEVICES_CHANGED);
  recorder.listen(CRVN_DEVICE_STATE_CHANGED);
  std::thread worker([] {
    CRVNNotifications::Post(CRVN_RENDERER_DEVICES_CHANGED);
    CRVNNotifications::Post(CRVN_RENDERER_DEVICES_CHANGED);
    int renderer = 0;
    CRVNNotifications::Post(CRVN_DEVICE_STATE_CHANGED, &renderer, true);
    CRVNNotifications::Post(CRVN_DEVICE_STATE_CHANGED, &renderer, true);
  });
  worker.join();
  EXPECT_TRUE(recorder.names.empty());
  loop.runUntilIdle();
  EXPECT_EQ(recorder.names, (std::vector<std::string>{CRVN_DEVICE_STATE_CHANGED, CRVN_DEVICE_STATE_CHANGED,
                                                      CRVN_RENDERER_DEVICES_CHANGED}));
  EXPECT_EQ(recorder.postNow, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(recorder.onMain, (std::vector<bool>{true, true, true}));
}

TEST(CRVNNotificationsTest, APostFromTheMainQueueIsNotDeliveredInsideThePostingCall) {
  test::FakeMainLoop loop;
  Recorder recorder;
  recorder.listen(CRVN_SET_RENDERER_PLAYLIST);
  mainQueue().async([&] {
    auto playlist = std::make_shared<int>(5);
    CRVNNotifications::Post(CRVN_SET_RENDERER_PLAYLIST, playlist, true);
    EXPECT_TRUE(recorder.names.empty());
  });
  loop.runUntilIdle();
  EXPECT_EQ(recorder.names.size(), 1u);
}

TEST(CRVNNotificationsTest, RepostingKeepsObjectAndUserInfoAndSetsPostingStyleToSoon) {
  test::FakeMainLoop loop;
  int owner = 0;
  Notification received;
  CRVNNotifications::RegisterObserver(&owner, "custom", [&](const Notification& n) { received = n; });
  auto object = std::make_shared<int>(9);
  CRVNNotifications::PostNotification(Notification("custom", object, Dict{{"k", "v"}, {kPostingStyleKey, true}}));
  loop.runUntilIdle();
  EXPECT_EQ(received.sharedObjectAs<int>(), object);
  EXPECT_EQ(received.userInfo().find("k")->stringOr(""), "v");
  EXPECT_FALSE(received.userInfo().find(kPostingStyleKey)->boolOr(true));
  CRVNNotifications::UnregisterObserver(&owner);
}

TEST(CRVNNotificationsTest, RegistrationFromAnotherThreadCompletesOnTheMainQueueBeforeReturning) {
  test::FakeMainLoop loop;
  int owner = 0;
  std::atomic<bool> registered{false};
  std::thread other([&] {
    CRVNNotifications::RegisterObserver(&owner, "late", [](const Notification&) {});
    registered = true;
  });
  // The other thread waits for the main queue; drain it until it is through.
  while (!registered) loop.runUntilIdle();
  other.join();
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), 1u);
  CRVNNotifications::UnregisterObserver(&owner, "late");
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(), 0u);
}

TEST(CRVNCoreTest, ActivityCounterAnnouncesFirstStartAndLastStopAndNeverGoesBelowZero) {
  test::FakeMainLoop loop;
  Recorder recorder;
  recorder.listen(CRVNDidStartNetworkActivityNotification);
  recorder.listen(CRVNDidStopNetworkActivityNotification);
  auto& core = CRVNCore::crvnCore();
  struct Step {
    bool start;
    int32_t count;
    const char* announced;
  };
  const Step steps[] = {
      {false, 0, nullptr},
      {true, 1, CRVNDidStartNetworkActivityNotification},
      {true, 2, nullptr},
      {false, 1, nullptr},
      {false, 0, CRVNDidStopNetworkActivityNotification},
      {false, 0, nullptr},
      {true, 1, CRVNDidStartNetworkActivityNotification},
      {false, 0, CRVNDidStopNetworkActivityNotification},
  };
  for (const auto& step : steps) {
    recorder.names.clear();
    int32_t count = step.start ? core.didStartNetworkActivity() : core.didStopNetworkActivity();
    loop.runUntilIdle();
    EXPECT_EQ(count, step.count);
    if (step.announced)
      EXPECT_EQ(recorder.names, std::vector<std::string>{step.announced});
    else
      EXPECT_TRUE(recorder.names.empty());
  }
}

TEST(CRVNCoreTest, ConcurrentStartsAndStopsNeverDriveTheCountNegative) {
  test::FakeMainLoop loop;
  auto& core = CRVNCore::crvnCore();
  std::atomic<bool> negative{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (core.didStartNetworkActivity() < 1) negative = true;
        if (core.didStopNetworkActivity() < 0) negative = true;
        if (core.didStopNetworkActivity() < 0) negative = true;  // unmatched
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(negative);
  EXPECT_GE(core.networkActivityCount(), 0);
  loop.runUntilIdle();
}

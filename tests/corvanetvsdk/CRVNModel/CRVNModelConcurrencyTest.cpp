#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "corvanetvsdk/CRVNModel/CRVNCodec.h"
#include "corvanetvsdk/CRVNModel/CRVNPlayerCapabilitiesCache.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/CRVNModel/CRVNRendererDeviceState.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 500;

template <class Work>
void onThreads(Work work) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& thread : threads) thread.join();
}

// The UPnP thread builds a record while the main queue and the pipeline read and write it.
TEST(CRVNModelConcurrencyTest, RecordIsTouchedFromSeveralThreads) {
  CRVNRendererDevice device;
  onThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) {
      device.setFriendlyName("TV " + std::to_string(t));
      device.setLocation("http://10.0.0." + std::to_string(t) + "/d.xml");
      device.setAlias(t % 2 ? "SamsungTV" : "CAST");
      device.setPlaybackAccelerationMarginSec(i);
      device.setConnectionPermissionState(static_cast<PermissionState>(i % 5));
      device.setSupportedCodecs({CRVNCodec::codecWithServerString(std::to_string(t) + "/1/1")});
      (void)device.descriptionDict();
      (void)device.needsProxy();
      (void)device.shortName();
      (void)device.supportedCodecs();
    }
  });
  auto name = device.friendlyName();
  ASSERT_TRUE(name);
  EXPECT_EQ(device.shortName(), "TV");
}

TEST(CRVNModelConcurrencyTest, CodecTableHandsOutOneInstanceAcrossThreads) {
  std::vector<std::set<const CRVNCodec*>> seen(kThreads);
  onThreads([&](int t) {
    for (int i = 0; i < kRounds; ++i) seen[t].insert(CRVNCodec::codecWithServerString("9/9/" + std::to_string(i % 50)));
  });
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(seen[0].size(), 50u);
}

TEST(CRVNModelConcurrencyTest, StateIsPolledWhileRead) {
  CRVNRendererDeviceState state;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      (void)state.transportStateString();
      (void)state.trackURI();
      (void)state.transportStatusString();
      (void)state.transportActions();
      (void)state.trackURIChanged();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    state.beginUpdates();
    state.didReceivePositionInfo(i, "http://h/" + std::to_string(i % 3), "", 10, i);
    state.didReceiveTransportInfo(i % 2 ? "PLAYING" : "STOPPED", "OK", 1);
    state.didReceiveTransportActions("Play,Stop");
    state.endUpdates();
  }
  done = true;
  reader.join();
  EXPECT_EQ(state.transportActions().rawValue(), 5);
}

TEST(CRVNModelConcurrencyTest, CacheIsUpdatedAndReadFromSeveralThreads) {
  test::TempHome home;
  CRVNPlayerCapabilitiesCache cache;
  onThreads([&](int t) {
    CRVNRendererDevice device;
    device.setAlias("Alias" + std::to_string(t));
    for (int i = 0; i < kRounds / 10; ++i) {
      cache.updateCodecs({"1/1/" + std::to_string(i)}, device);
      cache.updateContainers({"mp4"}, device);
      (void)cache.codecsForPlayerDevice(device);
      (void)cache.containersForPlayerDevice(device);
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(cache.cachedValueForPlayerDeviceWithName("Alias" + std::to_string(t), "containers"),
              Value(Array{"mp4"}));
  }
}

}  // namespace
}  // namespace crvn

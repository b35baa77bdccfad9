#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/engine/H264Encoder.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/SampleProcessor.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/app/engine/FakeSampleProcessorHost.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {
// A sample processor for one device on a fake clock; its queues are the
// test's main queue, so advancing the clock runs the pacing loop.
struct Rig {
  Rig(const std::string& alias, bool cmaf, FrameSize raw = {1920, 1080}) {
    MirroringDeviceProfile::setCurrent({alias, cmaf, false});
    host->rawSize = raw;
    processor = SampleProcessor::create(host, [](const std::string&) { return mainQueuePtr(); });
  }
  ~Rig() {
    processor->stopOperation();
    loop.runUntilIdle();
    MirroringDeviceProfile::setCurrent({});
  }
  test::TempHome home;
  test::FakeMainLoop loop;
  std::shared_ptr<test::FakeSampleProcessorHost> host = std::make_shared<test::FakeSampleProcessorHost>();
  std::shared_ptr<SampleProcessor> processor;
};

constexpr uint64_t kPeriod = 1000000000ull / 30;
}  // namespace

// Stream settings per device with the software encoder (no VA device here):
// the software fallback adds 3.0 s of margin where latency control is on.
TEST(SampleProcessorTest, StreamSettingsPerDevice) {
  struct Row {
    const char* alias;
    bool cmaf;
    FrameSize raw;
    uint32_t width, height, fps;
    uint64_t max, min, minNotPlaying;
    double margin;
    uint32_t tier;
    double currentMargin;
    bool crf, intraRefresh;
    uint32_t vbv, factor;
    uint64_t maxAcceleration;
  } rows[] = {
      {"ToshibaTV", false, {1920, 1080}, 1920, 1080, 30, 1500000, 0, 0, 4.5, 2, 4.5 + 2 * 5.0 / 3, false, true, 300, 1, 4},
      {"Unknown", false, {1920, 1080}, 1920, 1080, 30, 1500000, 0, 0, 4.5, 2, 4.5 + 2 * 5.0 / 3, false, true, 300, 1, 4},
      {"SonyTV", false, {1920, 1080}, 1920, 1080, 25, 1500000, 500000, 500000, -1.0, 0, -1.0, false, true, 300, 1, 4},
      {"PhilipsTV", false, {1920, 1080}, 1920, 1080, 30, 2000000, 1500000, 1500000, -1.0, 0, -1.0, false, true, 300, 2, 4},
      {"CAST", true, {1920, 1080}, 1920, 1080, 30, 1500000, 0, 0, -1.0, 0, -1.0, true, false, 300, 1, 15},
      {"CASTGoogle", false, {1920, 1080}, 1920, 1080, 30, 1500000, 0, 0, 5.5, 0, 5.5, true, false, 300, 1, 15},
      {"LGDLNATV", false, {1280, 720}, 1280, 720, 30, 1000000, 1000000, 1000000, 7.0, 2, 7.0 + 2 * 5.0 / 3, false, true, 200, 1, 4},
      {"RAZSamsung", false, {1920, 1080}, 1920, 1080, 25, 500000, 0, 0, -1.0, 2, -1.0, false, true, 300, 1, 4},
      {"TCLTV", false, {1920, 1080}, 1920, 1080, 30, 750000, 0, 0, 6.5, 2, 6.5 + 2 * 5.0 / 3, false, true, 300, 1, 4},
      {"ROKU", false, {1920, 1080}, 1920, 1080, 30, 1500000, 1200000, 1200000, 5.2, 2, 5.2 + 2 * 5.0 / 3, true, false, 300, 1, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.alias);
    Rig rig(row.alias, row.cmaf, row.raw);
    const VideoSettings s = rig.processor->videoSettings();
    EXPECT_TRUE(rig.processor->isUsingX264Encoder());
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    EXPECT_EQ(s.framesPerSecond, row.fps);
    EXPECT_EQ(s.dataRateVT.maxBytesPerSecond, row.max);
    EXPECT_EQ(s.dataRateVT.minBytesPerSecond, row.min);
    EXPECT_EQ(s.dataRateVT.minBytesPerSecondWhenNotPlaying, row.minNotPlaying);
    EXPECT_NEAR(s.playbackAccelerationMargin, row.margin, 1e-9);
    EXPECT_EQ(rig.processor->currentAdaptiveSettingsTier(), row.tier);
    EXPECT_NEAR(double(rig.processor->currentPlaybackAccelerationMargin()) / 1e9, row.currentMargin, 1e-6);
    EXPECT_EQ(s.dataRateX264.useCRF, row.crf);
    EXPECT_EQ(s.dataRateX264.intraRefresh, row.intraRefresh);
    EXPECT_EQ(s.dataRateX264.vbvBufferSize, row.vbv);
    EXPECT_EQ(s.dataRateX264.bitrateFactor, row.factor);
    EXPECT_EQ(s.maxPlaybackAccelerationSec, row.maxAcceleration);
  }
}

TEST(SampleProcessorTest, TiersStepDownFromTheSettings) {
  Rig rig("ToshibaTV", false);
  const auto tiers = rig.processor->adaptiveSettingsTiers();
  const uint64_t maxima[] = {1500000, 1016667, 533334, 50001};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tiers[i].dataRate.maxBytesPerSecond, maxima[i]) << i;
    EXPECT_NEAR(tiers[i].playbackAccelerationMargin, 4.5 + i * 5.0 / 3, 1e-9) << i;
  }
}

TEST(SampleProcessorTest, TargetResolutionIsLandscapeSixteenByNineWithinTheSoftwareMaximum) {
  Rig rig("ToshibaTV", false);
  struct Row {
    FrameSize in, out;
  } rows[] = {{{2560, 1600}, {1920, 1080}}, {{1280, 800}, {1280 * 1.0, 800 / 1.0}}, {{800, 1280}, {0, 0}},
              {{1280, 720}, {1280, 720}}, {{1000, 400}, {1000, 562.5}}};
  rows[1].out = {800 * 1.7777777777777777, 800};
  rows[2].out = {800 * 1.7777777777777777, 800};
  for (const auto& row : rows) {
    const FrameSize out = rig.processor->targetVideoResolutionForFrameSize(row.in);
    EXPECT_NEAR(out.first, row.out.first, 1e-6);
    EXPECT_NEAR(out.second, row.out.second, 1e-6);
  }
}

TEST(SampleProcessorTest, WindowCaptureWidensTheMarginAndIsRefusedWhenLatencyControlIsOff) {
  {
    test::TempHome home;
    MirroringDeviceProfile::setCurrent({"ToshibaTV", false, false});
    test::FakeMainLoop loop;
    auto host = std::make_shared<test::FakeSampleProcessorHost>();
    host->windowNumber = 7;
    auto processor = SampleProcessor::create(host, [](const std::string&) { return mainQueuePtr(); });
    EXPECT_NEAR(processor->videoSettings().playbackAccelerationMargin, 1.5 + 3.0 + 3.0, 1e-9);
  }
  Rig rig("SonyTV", false);
  rig.processor->increaseAccelerationMarginBy(3.0);
  EXPECT_EQ(rig.processor->videoSettings().playbackAccelerationMargin, -1.0);
  MirroringDeviceProfile::setCurrent({});
}

TEST(SampleProcessorTest, BacklogMovesTheTierDownAfterTwoSecondsAndUpAfterThree) {
  Rig rig("ToshibaTV", false);
  auto& p = *rig.processor;
  ASSERT_EQ(p.currentAdaptiveSettingsTier(), 2u);  // maximum 533,334 B/s
  p.adaptStreamSettingsForTSBufferSize(533334);    // exactly the maximum: no indication
  rig.loop.advance(3s);
  p.adaptStreamSettingsForTSBufferSize(533334);
  EXPECT_EQ(p.currentAdaptiveSettingsTier(), 2u);
  p.resetStatistics();
  p.adaptStreamSettingsForTSBufferSize(2000000);  // +1 seen now
  rig.loop.advance(2s);
  p.adaptStreamSettingsForTSBufferSize(2000000);  // not more than 2 s yet
  EXPECT_EQ(p.currentAdaptiveSettingsTier(), 2u);
  rig.loop.advance(100ms);
  p.adaptStreamSettingsForTSBufferSize(2000000);
  EXPECT_EQ(p.currentAdaptiveSettingsTier(), 3u);
  p.adaptStreamSettingsForTSBufferSize(0);  // -1 seen now
  rig.loop.advance(3100ms);
  p.adaptStreamSettingsForTSBufferSize(0);
  EXPECT_EQ(p.currentAdaptiveSettingsTier(), 2u);
}

TEST(SampleProcessorTest, PhilipsTVNeverAdaptsItsTier) {
  Rig rig("PhilipsTV", false);
  for (int i = 0; i < 10; ++i) {
    rig.processor->adaptStreamSettingsForTSBufferSize(100000000);
    rig.loop.advance(1s);
  }
  EXPECT_EQ(rig.processor->currentAdaptiveSettingsTier(), 0u);
}

TEST(SampleProcessorTest, SamsungTiersOnlyForSamsungReceiverAppsAndOnlyOneToFour) {
  Rig rig("SamsungTVNative", false);
  EXPECT_EQ(rig.processor->videoSettings().framesPerSecond, 25u);  // tier 2 at start
  rig.processor->setSamsungNativeQualityTier(3, false);
  EXPECT_EQ(rig.processor->videoSettings().height, 720u);
  EXPECT_EQ(rig.processor->videoSettings().dataRateVT.maxBytesPerSecond, 750000u);
  rig.processor->setSamsungNativeQualityTier(5, false);
  EXPECT_EQ(rig.processor->videoSettings().height, 720u);
  MirroringDeviceProfile::setCurrent({"CAST", false, false});
  rig.processor->setSamsungNativeQualityTier(1, true);
  EXPECT_EQ(rig.processor->videoSettings().height, 720u);
}

TEST(SampleProcessorTest, PacedCaptureTimesStayOnAGridOfPeriods) {
  const uint64_t prev = 10000000000ull;
  struct Row {
    uint64_t now, expected;
  } rows[] = {
      {prev + kPeriod, prev + kPeriod},
      {prev + uint64_t(2.4 * kPeriod), prev + 2 * kPeriod},
      {prev + uint64_t(2.6 * kPeriod), prev + 3 * kPeriod},
      {prev + 1000, prev + kPeriod},
      {prev + 1000000000ull, prev + 30 * kPeriod},
  };
  for (const auto& row : rows)
    EXPECT_NEAR(double(SampleProcessor::pacedCaptureTime(prev, row.now, 30)), double(row.expected), 50.0);
  EXPECT_EQ(SampleProcessor::pacedCaptureTime(0, 1234, 30), 1234u);
}

TEST(SampleProcessorTest, AStallIsFilledWithCopiesAtEvenSteps) {
  const uint64_t prev = 10000000000ull;
  const uint64_t expected = prev + kPeriod;
  // One period late: nothing injected.
  EXPECT_TRUE(SampleProcessor::gapFillingCaptureTimes(expected, prev + 2 * kPeriod).empty());
  // A one-second stall: a gap of about 0.967 s, four copies 0.2417 s apart.
  const auto copies = SampleProcessor::gapFillingCaptureTimes(expected, prev + 30 * kPeriod);
  ASSERT_EQ(copies.size(), 4u);
  for (size_t i = 0; i < copies.size(); ++i)
    EXPECT_NEAR(double(copies[i] - expected) / 1e9, 0.24166 * double(i), 1e-4);
  EXPECT_TRUE(SampleProcessor::gapFillingCaptureTimes(0, prev).empty());
}

TEST(SampleProcessorTest, AStaticScreenIsDeliveredThirtyTimesASecond) {
  Rig rig("ToshibaTV", false, {640, 360});
  rig.processor->updateCurrentVideoFrame(test::syntheticFrame(640, 360, 0), 1);
  rig.processor->setIsDeliveringMediaData(true);
  rig.loop.runUntilIdle();
  rig.loop.advance(1s);
  const auto units = rig.host->takeUnits();
  ASSERT_GE(units.size(), 30u);
  ASSERT_LE(units.size(), 31u);
  for (size_t i = 1; i < units.size(); ++i) {
    EXPECT_NEAR(double(units[i].captureTime - units[i - 1].captureTime), double(kPeriod), 2.0);
    EXPECT_EQ(units[i].pts, units[i].captureTime - rig.processor->startPlaybackTime());
  }
  EXPECT_EQ(units[0].pts, 0u);
}

TEST(SampleProcessorTest, DeliverySwitchedOnTwiceRunsOneLoopOnly) {
  Rig rig("ToshibaTV", false, {640, 360});
  rig.processor->updateCurrentVideoFrame(test::syntheticFrame(640, 360, 0), 1);
  rig.processor->setIsDeliveringMediaData(true);
  rig.processor->setIsDeliveringMediaData(true);
  rig.loop.runUntilIdle();
  rig.loop.advance(1s);
  EXPECT_LE(rig.host->takeUnits().size(), 31u);
  rig.processor->setIsDeliveringMediaData(false);
  rig.loop.advance(1s);
  rig.host->takeUnits();
  rig.processor->setIsDeliveringMediaData(true);  // the queue still exists: only the warning
  rig.loop.advance(1s);
  EXPECT_TRUE(rig.host->takeUnits().empty());
}

namespace {
// A serial queue that says when it is released, before its worker is waited for.
class ReleasedQueue final : public DispatchQueue {
 public:
  explicit ReleasedQueue(std::function<void()> onRelease)
      : DispatchQueue("released"), inner_(SerialQueue::create("released")), onRelease_(std::move(onRelease)) {}
  ~ReleasedQueue() override {
    onRelease_();
    inner_.reset();
  }
  void async(Task task) override { inner_->async(std::move(task)); }
  bool isCurrent() const override { return inner_->isCurrent(); }

 private:
  std::shared_ptr<SerialQueue> inner_;
  std::function<void()> onRelease_;
};
}  // namespace

// The stop releases the pacing queue while a frame is under way on it, a
// frame that still reads the video settings: the stop waits for that frame
// without holding the settings, and the frame is not delivered.
TEST(SampleProcessorTest, AStopWhileAFrameIsUnderWayWaitsForItWithoutHoldingItsSettings) {
  test::TempHome home;
  MirroringDeviceProfile::setCurrent({"ToshibaTV", false, false});
  auto host = std::make_shared<test::FakeSampleProcessorHost>();
  host->rawSize = {640, 360};
  std::mutex mutex;
  std::condition_variable changed;
  bool inFrame = false, released = false;
  auto processor = SampleProcessor::create(host, [&](const std::string& label) -> std::shared_ptr<DispatchQueue> {
    if (label != SampleProcessor::kVideoCaptureQueueLabel) return SerialQueue::create(label);
    return std::make_shared<ReleasedQueue>([&] {
      std::scoped_lock lock(mutex);
      released = true;
      changed.notify_all();
    });
  });
  // A later frame than the first (whose pacing reads the settings) holds
  // until its queue is released.
  const auto testThread = std::this_thread::get_id();
  host->whenAskedForTheWindow = [&] {
    if (std::this_thread::get_id() == testThread || host->unitCount() == 0) return;
    std::unique_lock lock(mutex);
    if (inFrame) return;
    inFrame = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
  };
  processor->updateCurrentVideoFrame(test::syntheticFrame(640, 360, 0), 1);
  processor->setIsDeliveringMediaData(true);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inFrame; }));
  }
  const size_t delivered = host->unitCount();
  processor->stopOperation();
  EXPECT_TRUE(released);
  EXPECT_EQ(host->unitCount(), delivered) << "a frame was delivered after the stop";
  host->whenAskedForTheWindow = nullptr;
  MirroringDeviceProfile::setCurrent({});
}

TEST(SampleProcessorTest, CMAFDeviceGetsAMuxerWithTheCastFragmentDurationsOnTheFirstFrame) {
  Rig rig("CAST", true, {640, 360});
  EXPECT_FALSE(rig.host->currentFfmpegMuxer());
  rig.processor->updateCurrentVideoFrame(test::syntheticFrame(640, 360, 0), 1);
  rig.processor->setIsDeliveringMediaData(true);
  rig.loop.runUntilIdle();
  ASSERT_TRUE(rig.host->currentFfmpegMuxer());
  EXPECT_TRUE(rig.host->takeUnits().empty());
}

// Latency control on a fake clock: margin, previous delay, reported delay.
TEST(SampleProcessorTest, PlaybackAccelerationTable) {
  struct Row {
    double margin, previousDelay, delay;
    double acceleration;  // 0: none
    double marginAfter;
  } rows[] = {
      {2.5, 1.0, 3.0, 0.5, 2.75},  {2.5, 2.6, 2.8, 0, 2.5},   {2.5, 0, 3.6, 1.1, 2.75},
      {2.5, 0, 2.53, 0, 2.5},      {2.5, 3.0, 3.2, 0, 2.5},   {2.5, 0, 30.0, 15.0, 2.75},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.delay);
    Rig rig("CASTGoogle", false, {640, 360});  // latency control on, 15 s maximum
    auto& p = *rig.processor;
    p.increaseAccelerationMarginBy(row.margin - double(p.currentPlaybackAccelerationMargin()) / 1e9);
    p.setIsDeliveringMediaData(true);
    p.setStartPlaybackTime(uint64_t(rig.loop.clock().now().count()));
    rig.loop.advance(60s);
    // Reach the previous delay in steps below a second, which never accelerate.
    for (double d = std::min(0.9, row.previousDelay); d > 0;
         d = d >= row.previousDelay ? 0 : std::min(d + 0.9, row.previousDelay)) {
      p.acceleratePlaybackForDelay(uint64_t(d * 1e9));
      ASSERT_EQ(p.currentPlaybackAccelerationStartTime(), 0u) << d;
    }
    p.updateCurrentTrackPosition(60.0 - row.delay);
    if (row.acceleration > 0) {
      EXPECT_NEAR(double(p.currentPlaybackAccelerationEndTime() - p.currentPlaybackAccelerationStartTime()) / 1e9,
                  row.acceleration, 1e-6);
    } else {
      EXPECT_EQ(p.currentPlaybackAccelerationStartTime(), 0u);
    }
    EXPECT_NEAR(double(p.currentPlaybackAccelerationMargin()) / 1e9, row.marginAfter, 1e-6);
    EXPECT_NEAR(double(p.lastPlaybackDelay()) / 1e9, row.delay, 1e-6);
  }
}

TEST(SampleProcessorTest, AccelerationSkipsStreamTimeAndReportsAreIgnoredWhileAndJustAfter) {
  Rig rig("CASTGoogle", false, {640, 360});
  auto& p = *rig.processor;
  p.increaseAccelerationMarginBy(2.5 - double(p.currentPlaybackAccelerationMargin()) / 1e9);
  p.setIsDeliveringMediaData(true);
  const uint64_t start = uint64_t(rig.loop.clock().now().count());
  p.setStartPlaybackTime(start);
  rig.loop.advance(10s);
  p.updateCurrentTrackPosition(7.0);  // 3 s late: 0.5 s acceleration
  const uint64_t accelerationStart = p.currentPlaybackAccelerationStartTime();
  ASSERT_NE(accelerationStart, 0u);
  p.updateCurrentTrackPosition(1.0);  // ignored while it runs
  EXPECT_NEAR(double(p.lastPlaybackDelay()) / 1e9, 3.0, 1e-6);
  const auto frame = test::syntheticFrame(640, 360, 0);
  EXPECT_TRUE(p.isAcceleratingAtTime(accelerationStart + 100000000));
  p.deliverVideoFrame(frame, accelerationStart + 100000000);  // dropped
  EXPECT_TRUE(rig.host->takeUnits().empty());
  const uint64_t after = accelerationStart + 500000000;
  EXPECT_FALSE(p.isAcceleratingAtTime(after));
  p.deliverVideoFrame(frame, after);  // ends the acceleration
  EXPECT_EQ(p.currentPlaybackAccelerationStartTime(), 0u);
  EXPECT_EQ(p.playbackAccelerationAccumulatedTime(), 500000000u);
  EXPECT_EQ(p.lastPlaybackAccelerationEndTime(), after);
  const auto units = rig.host->takeUnits();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].pts, after - start - 500000000u);
  // Within a second of the end, no new acceleration for a delay.
  rig.loop.advance(std::chrono::nanoseconds(after - uint64_t(rig.loop.clock().now().count())) + 500ms);
  p.updateCurrentTrackPosition(0.0);
  EXPECT_EQ(p.currentPlaybackAccelerationStartTime(), 0u);
}

TEST(SampleProcessorTest, LatencyControlOffIgnoresPositionReports) {
  Rig rig("CAST", true, {640, 360});
  rig.processor->setIsDeliveringMediaData(true);
  rig.processor->setStartPlaybackTime(uint64_t(rig.loop.clock().now().count()));
  rig.loop.advance(30s);
  rig.processor->updateCurrentTrackPosition(0.0);
  EXPECT_EQ(rig.processor->currentPlaybackAccelerationStartTime(), 0u);
}

TEST(SampleProcessorTest, BorderAnalysisFindsUniformBandsAndCropsToSixteenByNine) {
  // 1920 x 1200, orientation 1: bands 54 pixels high at top and bottom.
  auto frame = std::make_shared<VideoFrame>(*test::solidFrame(1920, 1200, 16, 128, 128));
  for (uint32_t y = 60; y < 1140; ++y)
    for (uint32_t x = 0; x < 1920; ++x) frame->planeY[size_t(y) * 1920 + x] = uint8_t((x * 7 + y * 13) & 0xFF);
  EXPECT_NEAR(SampleProcessor::cropAspectRatioForFrame(*frame, 1), 1.7777777777777777, 1e-12);
  EXPECT_EQ(SampleProcessor::shouldCropFrameTo16x9(*frame, 1), 1);
  EXPECT_EQ(SampleProcessor::isRectSolid({4, 4, 1912, 46}, frame.get()), 1);
  EXPECT_EQ(SampleProcessor::isRectDark({4, 4, 1912, 46}, frame.get()), 1);
  EXPECT_EQ(SampleProcessor::isRectSolid({0, 100, 1920, 46}, frame.get()), 0);
  EXPECT_EQ(SampleProcessor::isRectSolid({0, 0, 0, 10}, frame.get()), -1);
  EXPECT_EQ(SampleProcessor::isRectSolid({0, 0, 10, 10}, nullptr), -1);
  const auto square = test::solidFrame(1920, 1080, 16, 128, 128);
  EXPECT_LT(SampleProcessor::cropAspectRatioForFrame(*square, 1), 0);
  EXPECT_LT(SampleProcessor::cropAspectRatioForFrame(*frame, 6), 0);

  Rig rig("ToshibaTV", false, {640, 360});
  rig.processor->analyzeFrame(frame, 1);
  ASSERT_TRUE(rig.processor->shouldCropFrame());
  const auto cropped = rig.processor->createProcessedVideoFrameFrom(frame, 1, false);
  ASSERT_TRUE(cropped);
  EXPECT_EQ(cropped->width, 1920u);
  EXPECT_EQ(cropped->height, 1080u);
  EXPECT_EQ(cropped->planeY[0], frame->planeY[size_t(60) * 1920]);
}

#include <gtest/gtest.h>

#include "app/engine/FrameManager.h"

using namespace crvn;

namespace {
std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 0xAB); }
}  // namespace

TEST(FrameManagerTest, PopOnANewQueueGivesNoneAndCountersAreZero) {
  FrameManager frames;
  EXPECT_FALSE(frames.popVideoFrame());
  EXPECT_FALSE(frames.popAudioDataChunk());
  EXPECT_EQ(frames.videoChunkCount(), 0u);
  EXPECT_EQ(frames.bufferedVideoBytes(), 0u);
  EXPECT_EQ(frames.videoFrontCaptureTime(), 0u);
}

TEST(FrameManagerTest, OldestChunkComesOutFirstAndCountersFollow) {
  FrameManager frames;
  frames.pushVideoFrame(bytes(100), 10, 1, true);
  frames.pushVideoFrame(bytes(50), 20, 2, false);
  EXPECT_EQ(frames.bufferedVideoBytes(), 150u);
  EXPECT_TRUE(frames.videoFrontIsNewHLSSegment());
  auto chunk = frames.popVideoFrame();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size(), 100u);
  EXPECT_EQ(chunk->captureTime, 10u);
  EXPECT_EQ(frames.bufferedVideoBytes(), 50u);
  EXPECT_EQ(frames.videoChunkCount(), 1u);
  EXPECT_EQ(frames.videoFrontCaptureTime(), 20u);
  EXPECT_FALSE(frames.videoFrontIsNewHLSSegment());
}

TEST(FrameManagerTest, AudioAndVideoKeepTheirOwnOrderAndCounters) {
  FrameManager frames;
  frames.pushVideoFrame(bytes(10), 1, 0, false);
  frames.pushAudioDataChunk(bytes(7), 2, 0);
  frames.pushVideoFrame(bytes(20), 3, 0, true);
  frames.pushAudioDataChunk(bytes(9), 4, 0);
  EXPECT_EQ(frames.videoChunkCount(), 2u);
  EXPECT_EQ(frames.audioChunkCount(), 2u);
  EXPECT_EQ(frames.bufferedAudioBytes(), 16u);
  EXPECT_EQ(frames.audioFrontCaptureTime(), 2u);
  EXPECT_FALSE(frames.videoFrontIsNewHLSSegment());
  frames.popVideoFrame();
  EXPECT_TRUE(frames.videoFrontIsNewHLSSegment());
  EXPECT_EQ(frames.popAudioDataChunk()->captureTime, 2u);
  EXPECT_EQ(frames.popAudioDataChunk()->captureTime, 4u);
}

TEST(FrameManagerTest, PushAfterTerminationIsRefused) {
  FrameManager frames;
  frames.pushVideoFrame(bytes(10), 1, 0, false);
  frames.terminate();
  frames.pushVideoFrame(bytes(10), 2, 0, false);
  frames.pushAudioDataChunk(bytes(10), 2, 0);
  EXPECT_EQ(frames.videoChunkCount(), 0u);
  EXPECT_EQ(frames.audioChunkCount(), 0u);
  EXPECT_FALSE(frames.popVideoFrame());
}

TEST(FrameManagerTest, AllPoppedLeavesEverythingZero) {
  FrameManager frames;
  frames.pushVideoFrame(bytes(10), 1, 0, true);
  frames.pushAudioDataChunk(bytes(5), 2, 0);
  frames.popVideoFrame();
  frames.popAudioDataChunk();
  EXPECT_EQ(frames.videoChunkCount() + frames.audioChunkCount(), 0u);
  EXPECT_EQ(frames.bufferedVideoBytes() + frames.bufferedAudioBytes(), 0u);
  EXPECT_EQ(frames.videoFrontCaptureTime() + frames.audioFrontCaptureTime(), 0u);
  EXPECT_FALSE(frames.videoFrontIsNewHLSSegment());
}

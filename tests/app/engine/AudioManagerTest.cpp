#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/engine/AudioManager.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"

namespace crvn {
namespace {

using capturetest::FakeAudioHost;
using capturetest::RecordingReceiver;

constexpr uint64_t D = AudioManager::kAACFrameDurationNSec;
constexpr uint64_t kSecond = 1'000'000'000;

AudioSampleBuffer aacBuffer(size_t length, uint64_t time) {
  AudioSampleBuffer buffer;
  buffer.data.assign(length, 0xAB);
  buffer.presentationTime = time;
  return buffer;
}

struct Session {
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<RecordingReceiver> muxer = std::make_shared<RecordingReceiver>();
  std::shared_ptr<RecordingReceiver> ts = std::make_shared<RecordingReceiver>();
  std::shared_ptr<AudioManager> manager;

  explicit Session(bool silent, uint64_t start = 5 * kSecond, uint64_t accumulated = 0) {
    host->set(muxer, nullptr, AudioPlaybackTimes{start, accumulated});
    manager = AudioManager::create(silent, host);
  }
  // A silent pass still running on the manager's queue arms the next one on
  // whatever clock is installed then, possibly the next case's: the case ends
  // once no pass holds the manager any more.
  ~Session() {
    manager->stopOperation();
    std::weak_ptr<AudioManager> released = manager;
    manager.reset();
    for (int i = 0; i < 2000 && !released.expired(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(released.expired());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

TEST(AudioManagerTest, WritesTheAdtsHeader) {
  struct Case {
    size_t packet;
    std::vector<uint8_t> header;
  };
  const Case cases[] = {
      {300, {0xFF, 0xF9, 0x50, 0x80, 0x26, 0x7F, 0xFC}},
      {0, {0xFF, 0xF9, 0x50, 0x80, 0x00, 0xFF, 0xFC}},
      {1000, {0xFF, 0xF9, 0x50, 0x80, 0x7D, 0xFF, 0xFC}},
      {8184, {0xFF, 0xF9, 0x50, 0x83, 0xFF, 0xFF, 0xFC}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> header(7);
    AudioManager::writeADTSHeader(header.data(), c.packet, 2);
    EXPECT_EQ(header, c.header) << c.packet;
  }
}

TEST(AudioManagerTest, FramesACapturedPacketWithItsTimes) {
  Session session(false, 5 * kSecond, 2 * kSecond);
  EXPECT_EQ(session.manager->mode(), AMMODE_AAC);
  EXPECT_EQ(session.manager->numberChannels(), 2u);
  session.manager->deliverAudioSample(aacBuffer(300, 8 * kSecond));
  auto chunks = session.muxer->snapshot();
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].frame.size(), 307u);
  const auto& f = chunks[0].frame;
  EXPECT_EQ(((f[3] & 3) << 11) | (f[4] << 3) | (f[5] >> 5), 307);
  EXPECT_EQ(f[7], 0xAB);
  EXPECT_EQ(f[306], 0xAB);
  EXPECT_EQ(chunks[0].captureTime, 8 * kSecond);
  EXPECT_EQ(chunks[0].pts, 1 * kSecond);
}

TEST(AudioManagerTest, DropsPacketsInsideTheSkipSpan) {
  Session session(false, 1 * kSecond);
  session.manager->skipAudioFromTime(10 * kSecond, 11 * kSecond);
  const std::pair<uint64_t, bool> cases[] = {
      {10 * kSecond - 1, true}, {10 * kSecond, false}, {10 * kSecond + 500, false}, {11 * kSecond, false},
      {11 * kSecond + 1, true}};
  size_t expected = 0;
  for (auto [time, delivered] : cases) {
    session.manager->deliverAudioSample(aacBuffer(10, time));
    expected += delivered;
    EXPECT_EQ(session.muxer->snapshot().size(), expected) << time;
  }
}

TEST(AudioManagerTest, DeliversOnlyAfterTheStreamStartAndToAPackager) {
  struct Case {
    const char* name;
    bool muxer, ts;
    std::optional<AudioPlaybackTimes> times;
    uint64_t captureTime;
    int toMuxer, toTs;
    uint64_t pts;
  };
  const Case cases[] = {
      {"no sample processor", true, false, std::nullopt, 9 * kSecond, 0, 0, 0},
      {"stream not started", true, false, AudioPlaybackTimes{0, 0}, 9 * kSecond, 0, 0, 0},
      {"before the accelerated start", true, false, AudioPlaybackTimes{5 * kSecond, 1 * kSecond}, 6 * kSecond - 1, 0, 0, 0},
      {"at the accelerated start", true, false, AudioPlaybackTimes{5 * kSecond, 1 * kSecond}, 6 * kSecond, 1, 0, 0},
      {"no packager", false, false, AudioPlaybackTimes{5 * kSecond, 0}, 9 * kSecond, 0, 0, 0},
      {"packetizer only", false, true, AudioPlaybackTimes{5 * kSecond, 0}, 9 * kSecond, 0, 1, 4 * kSecond},
      {"muxer first", true, true, AudioPlaybackTimes{5 * kSecond, 0}, 9 * kSecond, 1, 0, 4 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<FakeAudioHost>();
    auto muxer = std::make_shared<RecordingReceiver>();
    auto ts = std::make_shared<RecordingReceiver>();
    host->set(c.muxer ? muxer : nullptr, c.ts ? ts : nullptr, c.times);
    auto manager = AudioManager::create(false, host);
    manager->deliverAudioSample(aacBuffer(20, c.captureTime));
    EXPECT_EQ(muxer->snapshot().size(), size_t(c.toMuxer));
    EXPECT_EQ(ts->snapshot().size(), size_t(c.toTs));
    auto delivered = c.toMuxer ? muxer->snapshot() : ts->snapshot();
    if (!delivered.empty()) {
      EXPECT_EQ(delivered[0].pts, c.pts);
    }
  }
}

TEST(AudioManagerTest, DropsBadBuffersAndEverythingAfterStop) {
  Session session(false);
  AudioSampleBuffer notReady = aacBuffer(10, 9 * kSecond);
  notReady.dataReady = false;
  AudioSampleBuffer empty = aacBuffer(0, 9 * kSecond);
  AudioSampleBuffer pcm = aacBuffer(4096, 9 * kSecond);
  pcm.format.formatID = AudioFormatID::LinearPCM;
  for (const auto& buffer : {notReady, empty, pcm, aacBuffer(8185, 9 * kSecond)}) session.manager->deliverAudioSample(buffer);
  EXPECT_TRUE(session.muxer->snapshot().empty());
  session.manager->deliverAudioSample(aacBuffer(8184, 9 * kSecond));  // the largest that fits
  EXPECT_EQ(session.muxer->snapshot().size(), 1u);
  session.manager->stopOperation();
  session.manager->deliverAudioSample(aacBuffer(10, 9 * kSecond));
  session.manager->generateSilentAudioSinceCaptureTime(6 * kSecond);
  EXPECT_EQ(session.muxer->snapshot().size(), 1u);
}

TEST(AudioManagerTest, SilentModeIgnoresCapturedSound) {
  Session session(true);
  EXPECT_EQ(session.manager->mode(), AMMODE_SILENT);
  session.manager->deliverAudioSample(aacBuffer(10, 9 * kSecond));
  EXPECT_TRUE(session.muxer->snapshot().empty());
}

TEST(AudioManagerTest, ALatePassCatchesUpWithEveryMissedFrame) {
  test::FakeMainLoop loop;
  const uint64_t now = uint64_t(loop.clock().now().count());
  const uint64_t start = now - D - 100'000'000;  // the pass wakes 100 ms after its due time
  Session session(true, start);
  session.manager->generateSilentAudioSinceCaptureTime(start);
  auto chunks = session.muxer->snapshot();
  ASSERT_EQ(chunks.size(), 5u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].captureTime, start + i * D);
    EXPECT_EQ(chunks[i].pts, i * D);
    EXPECT_EQ(chunks[i].frame, AudioManager::silentADTSFrame());
    EXPECT_EQ(chunks[i].format.audioSpecificConfig, (std::vector<uint8_t>{0x12, 0x10}));
  }
  // The next pass is due when the sixth frame has passed.
  EXPECT_EQ(loop.clock().pendingCount(), 1u);
  loop.advance(std::chrono::nanoseconds(start + 6 * D - now));
  ASSERT_TRUE(session.muxer->waitFor(6));
  EXPECT_EQ(session.muxer->snapshot()[5].captureTime, start + 5 * D);
}

TEST(AudioManagerTest, SilenceRunsFromTheStartTimeAt43FramesPerSecond) {
  test::FakeMainLoop loop;
  const uint64_t start = uint64_t(loop.clock().now().count());
  Session session(true, start);
  // Each pass arms the next one on the clock once it has delivered.
  auto waitForNextPass = [&] {
    for (int i = 0; i < 2000 && loop.clock().pendingCount() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loop.clock().pendingCount() == 1;
  };
  session.manager->startAudioAtTime(start);
  // The first pass delivers nothing yet.
  ASSERT_TRUE(waitForNextPass());
  for (int step = 0; step < 43; ++step) {
    loop.advance(std::chrono::nanoseconds(D));
    ASSERT_TRUE(session.muxer->waitFor(size_t(step) + 1));
    ASSERT_TRUE(waitForNextPass());
  }
  auto chunks = session.muxer->snapshot();
  ASSERT_EQ(chunks.size(), 43u);
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].captureTime, start + i * D);
  session.manager->stopOperation();
  loop.advance(std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(session.muxer->snapshot().size(), 43u);
}

// Captured sound, in AMMODE_AAC: silence stands in for it while it does not
// come, so that the packagers, which hold the picture back until audio comes,
// go on.
class MissingSoundTest : public ::testing::Test {
 protected:
  static constexpr auto kPeriod = std::chrono::nanoseconds(AudioManager::kMissingSoundCheckPeriodNSec);

  uint64_t now() { return uint64_t(loop.clock().now().count()); }
  // The pass on the manager's queue that the last one armed has run and armed the next.
  bool waitForNextPass() {
    for (int i = 0; i < 2000 && loop.clock().pendingCount() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loop.clock().pendingCount() == 1;
  }
  // Moves the clock on by one period and lets that pass run.
  bool nextPass() {
    loop.advance(kPeriod);
    return waitForNextPass();
  }
  static bool isSilent(const RecordingReceiver::Chunk& chunk) {
    return chunk.frame == AudioManager::silentADTSFrame();
  }
  // Each frame starts after the one before it, by half a frame at least.
  static void expectTimesGoOn(const std::vector<RecordingReceiver::Chunk>& chunks) {
    for (size_t i = 1; i < chunks.size(); ++i)
      EXPECT_GE(chunks[i].captureTime, chunks[i - 1].captureTime + D / 2) << "frame " << i;
  }

  test::FakeMainLoop loop;
};

TEST_F(MissingSoundTest, SilenceStandsInWhileNoSoundIsCapturedAndGoesOnWhereTheSoundEnds) {
  const uint64_t start = now();
  Session session(false, start);
  session.manager->startAudioAtTime(start);
  ASSERT_TRUE(waitForNextPass());
  // Captured sound may still come within the bound.
  ASSERT_TRUE(nextPass());
  ASSERT_TRUE(nextPass());
  EXPECT_TRUE(session.muxer->snapshot().empty());
  // 300 ms without any: silence from the stream's start.
  ASSERT_TRUE(nextPass());
  auto chunks = session.muxer->snapshot();
  ASSERT_EQ(chunks.size(), 12u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_TRUE(isSilent(chunks[i]));
    EXPECT_EQ(chunks[i].captureTime, start + i * D);
    EXPECT_EQ(chunks[i].pts, i * D);
    EXPECT_EQ(chunks[i].format.audioSpecificConfig, (std::vector<uint8_t>{0x12, 0x10}));
  }

  // The sound comes: it takes over where the silence ends, and the silence
  // comes back where the sound ends.
  const uint64_t covered = start + 12 * D;
  session.manager->deliverAudioSample(aacBuffer(10, covered));
  session.manager->deliverAudioSample(aacBuffer(10, covered + D));
  for (int pass = 0; pass < 5; ++pass) ASSERT_TRUE(nextPass());
  chunks = session.muxer->snapshot();
  ASSERT_EQ(chunks.size(), (now() - start) / D);
  EXPECT_FALSE(isSilent(chunks[12]));
  EXPECT_FALSE(isSilent(chunks[13]));
  EXPECT_TRUE(isSilent(chunks[14]));
  EXPECT_EQ(chunks[14].captureTime, covered + 2 * D);
  expectTimesGoOn(chunks);
}

// The times of captured packets lag behind the host clock by the sound
// server's buffers and the encoder: a packet that comes every frame is never
// replaced by silence, however far behind its time lies.
TEST_F(MissingSoundTest, CapturedSoundThatKeepsComingLateIsNeverReplaced) {
  const uint64_t start = now();
  Session session(false, start - kSecond);
  session.manager->startAudioAtTime(start);
  ASSERT_TRUE(waitForNextPass());
  constexpr uint64_t kLag = 400'000'000;
  uint64_t next = start - kLag;
  size_t delivered = 0;
  for (int pass = 0; pass < 20; ++pass) {
    ASSERT_TRUE(nextPass());
    for (; next + D + kLag <= now(); next += D, ++delivered)
      session.manager->deliverAudioSample(aacBuffer(10, next));
  }
  const auto chunks = session.muxer->snapshot();
  EXPECT_EQ(chunks.size(), delivered);
  EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), isSilent), 0);
  expectTimesGoOn(chunks);
}

// Once silence has stood in for the sound, a captured packet whose time lies
// inside what the silence covered is dropped: the audio's times go on.
TEST_F(MissingSoundTest, ACapturedPacketInsideWhatSilenceCoveredIsDropped) {
  struct Case {
    const char* name;
    int64_t fromCoveredEnd;  // the packet's time, from the end of the silence
    bool delivered;
  };
  const Case cases[] = {
      {"long inside", -10 * int64_t(D), false},
      {"more than half a frame inside", -int64_t(D / 2) - 1, false},
      {"half a frame inside", -int64_t(D / 2), true},
      {"where the silence ends", 0, true},
      {"after a gap", 5 * int64_t(D), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pass the row before armed finds its manager gone.
    loop.advance(kPeriod);
    ASSERT_EQ(loop.clock().pendingCount(), 0u);
    // A second without sound before the first pass: it is filled at once.
    const uint64_t start = now() - kSecond;
    Session session(false, start);
    session.manager->startAudioAtTime(start);
    ASSERT_TRUE(waitForNextPass());
    const size_t silent = session.muxer->snapshot().size();
    ASSERT_EQ(silent, kSecond / D);
    const uint64_t covered = start + silent * D;
    const uint64_t time = uint64_t(int64_t(covered) + c.fromCoveredEnd);
    // And the packet after it, which is past the silence in any case.
    const uint64_t after = std::max(time, covered) + D;
    session.manager->deliverAudioSample(aacBuffer(10, time));
    session.manager->deliverAudioSample(aacBuffer(10, after));
    const auto chunks = session.muxer->snapshot();
    ASSERT_EQ(chunks.size(), silent + (c.delivered ? 2 : 1));
    EXPECT_EQ(chunks.back().captureTime, after);
    if (c.delivered) {
      EXPECT_EQ(chunks[silent].captureTime, time);
    }
    expectTimesGoOn(chunks);
  }
}

TEST(AudioManagerTest, TheSilentFrameDecodesToSilence) {
  test::TempDir dir;
  const auto path = dir.path() / "silence.aac";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 60; ++i)
      out.write(reinterpret_cast<const char*>(AudioManager::silentADTSFrame().data()),
                std::streamsize(AudioManager::silentADTSFrame().size()));
  }
  auto tone = test::measureTone(path, 0.0);
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->seconds, 60 * 1024 / 44100.0, 0.03);
  EXPECT_EQ(tone->rms, 0.0);
}

}  // namespace
}  // namespace crvn

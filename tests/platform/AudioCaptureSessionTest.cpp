#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/audio/AacEncoder.h"
#include "platform/audio/AudioCaptureSession.h"
#include "platform/audio/AudioSystem.h"
#include "platform/dispatch/SerialQueue.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"

namespace crvn {
namespace {

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<AudioSampleBuffer> buffers;

  bool waitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return buffers.size() >= count; });
  }
};

// Raw AAC packets written as an ADTS stream (MPEG-4 ID, for the decoder).
void writeADTS(const std::filesystem::path& path, const std::vector<AudioSampleBuffer>& buffers) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& buffer : buffers) {
    const size_t length = buffer.data.size() + 7;
    const uint8_t header[7] = {0xFF, 0xF1, 0x50, uint8_t(0x80 | (length >> 11)), uint8_t(length >> 3),
                               uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
    out.write(reinterpret_cast<const char*>(header), 7);
    out.write(reinterpret_cast<const char*>(buffer.data.data()), std::streamsize(buffer.data.size()));
  }
}

TEST(AudioCaptureSessionTest, AacEncoderGivesLcStereoPacketsOf1024Samples) {
  auto encoder = AacEncoder::create(44100, 2, 128000);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->formatDescription().audioSpecificConfig, (std::vector<uint8_t>{0x12, 0x10}));
  std::vector<int16_t> silence(2048, 0);
  size_t packets = 0;
  for (int i = 0; i < 10; ++i) packets += encoder->encode(silence.data()).size();
  EXPECT_GE(packets, 8u);
}

TEST(AudioCaptureSessionTest, RecordsAToneFromASinkMonitorAsAac) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(AudioSystem::loadNullSink("tone_sink", "Tone"));
  test::TempDir dir;
  ASSERT_TRUE(test::writeToneWav(dir.path() / "tone.wav", 1000, 30));
  auto player = pulse.startClient({"paplay", "--device=tone_sink", (dir.path() / "tone.wav").string()});
  ASSERT_TRUE(player);

  auto queue = SerialQueue::create("AudioCaptureSessionTest");
  Received received;
  AudioCaptureSession session;
  session.setInput(std::string("tone_sink.monitor"));
  ASSERT_TRUE(session.setOutput(
      queue,
      [&](const AudioSampleBuffer& buffer) {
        std::lock_guard lock(received.mutex);
        received.buffers.push_back(buffer);
        received.changed.notify_all();
      },
      nullptr));
  ASSERT_TRUE(session.startRunning());
  EXPECT_FALSE(session.startRunning());
  ASSERT_TRUE(received.waitFor(100));  // about 2.3 s
  session.stopRunning();
  session.stopRunning();
  queue->sync([] {});
  player->stop();

  std::lock_guard lock(received.mutex);
  const size_t count = received.buffers.size();
  for (size_t i = 1; i < count; ++i) {
    EXPECT_EQ(received.buffers[i].format.formatID, AudioFormatID::MPEG4AAC);
    EXPECT_GT(received.buffers[i].presentationTime, received.buffers[i - 1].presentationTime);
  }
  writeADTS(dir.path() / "captured.aac", received.buffers);
  auto tone = test::measureTone(dir.path() / "captured.aac", 0.3);
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->frequency, 1000.0, 10.0);
  EXPECT_GT(tone->rms, 0.1);
}

TEST(AudioCaptureSessionTest, WithoutInputItRunsAndDeliversNothing) {
  auto queue = SerialQueue::create("AudioCaptureSessionTest");
  int delivered = 0;
  AudioCaptureSession session;
  EXPECT_FALSE(session.startRunning());  // no output yet
  ASSERT_TRUE(session.setOutput(queue, [&](const AudioSampleBuffer&) { ++delivered; }, nullptr));
  ASSERT_TRUE(session.startRunning());
  EXPECT_TRUE(session.isRunning());
  session.stopRunning();
  EXPECT_FALSE(session.isRunning());
  queue->sync([] {});
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace crvn

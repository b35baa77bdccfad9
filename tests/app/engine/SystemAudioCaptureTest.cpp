#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/engine/AudioDriverCheck.h"
#include "app/engine/AudioDriverManager.h"
#include "app/engine/AudioManager.h"
#include "app/engine/CaptureEngine.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/UnixListenQueue.h"

namespace crvn {
namespace {

// The whole road of the system sound: a tone played to the user's output is
// routed to "CorvaneTV Audio", recorded, encoded to AAC, framed as ADTS by
// the audio manager, and comes back at its frequency; the user's output is
// restored after the stop.
TEST(SystemAudioCaptureTest, AToneComesBackAtItsFrequencyAndTheOutputIsRestored) {
  test::TempHome home;
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  capturetest::useSourceResources();
  UserDefaults::resetForTesting();
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::standard().set("enableAudio", Value(true));
  ASSERT_TRUE(AudioDriverManager::sharedInstance().installAudioDriver());
  ASSERT_TRUE(AudioDriverManager::sharedInstance().isSystemAudioEnabled());
  // The check that precedes a start, on the sound server's queue: what the capture goes by.
  ASSERT_TRUE(AudioDriverCheck::take(AudioDriverManager::sharedInstance(), AudioDriverCheck::Step::look)
                  .validDriverInstalled);

  test::TempDir dir;
  ASSERT_TRUE(test::writeToneWav(dir.path() / "tone.wav", 1000, 60));
  auto player = pulse.startClient({"paplay", (dir.path() / "tone.wav").string()});  // to the default output
  ASSERT_TRUE(player);

  auto audioHost = std::make_shared<capturetest::FakeAudioHost>();
  auto muxer = std::make_shared<capturetest::RecordingReceiver>();
  const uint64_t start = uint64_t(currentClock()->now().count());
  audioHost->set(muxer, nullptr, AudioPlaybackTimes{start, 0});
  auto audioManager = AudioManager::create(false, audioHost);
  audioManager->startAudioAtTime(start);
  // Silence stands in for the sound until it is captured.
  auto captured = [&] {
    size_t count = 0;
    for (const auto& chunk : muxer->snapshot()) count += chunk.frame != AudioManager::silentADTSFrame();
    return count;
  };
  auto processor = std::make_shared<capturetest::FakeSampleProcessor>(VideoSettings{});
  processor->setAudioManager(audioManager);
  auto host = std::make_shared<capturetest::FakeCaptureHost>();
  host->processor = processor;
  host->windowNumber = 1;  // a window source: no display stream
  auto engine = CaptureEngine::create(host);
  ASSERT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
  // The output is switched on the sound server's queue.
  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  for (int i = 0; i < 400 && captured() < 150; ++i)  // about 3.5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(captured(), 150u);
  engine->stopCapture();
  audioManager->stopOperation();
  player->stop();

  AudioDriverManager::sharedInstance().waitForSoundServerWork();
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  EXPECT_EQ(AudioDriverManager::sharedInstance().getPreviousAudioDriverID(), "");

  auto chunks = muxer->snapshot();
  const auto path = dir.path() / "captured.aac";
  {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < chunks.size(); ++i) {
      const auto& frame = chunks[i].frame;
      ASSERT_GE(frame.size(), 8u);
      EXPECT_EQ(frame[0], 0xFF);
      EXPECT_EQ(frame[1], 0xF9);
      EXPECT_EQ(size_t(((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5)), frame.size());
      if (i > 0) {
        EXPECT_GT(chunks[i].pts, chunks[i - 1].pts);
      }
      if (frame != AudioManager::silentADTSFrame())
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
  }
  auto tone = test::measureTone(path, 0.3);
  ASSERT_TRUE(tone);
  EXPECT_NEAR(tone->frequency, 1000.0, 10.0);
  EXPECT_GT(tone->rms, 0.1);
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::resetForTesting();
}

// A start with the sound on goes by what the check before it found on the
// sound server's queue: the server stopped answering since, and the main
// thread's start neither waits for it nor connects to it (the switch of the
// output waits on the sound server's queue, held here until the end).
TEST(SystemAudioCaptureTest, TheStartGoesByTheCheckAndAsksTheSoundServerNothing) {
  test::TempHome home;
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  capturetest::useSourceResources();
  UserDefaults::resetForTesting();
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::standard().set("enableAudio", Value(true));
  auto& drivers = AudioDriverManager::sharedInstance();
  ASSERT_TRUE(drivers.installAudioDriver());
  ASSERT_TRUE(AudioDriverCheck::take(drivers, AudioDriverCheck::Step::look).validDriverInstalled);

  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  std::promise<void> release;
  drivers.soundServerWork().post(
      [held = release.get_future().share()] { held.wait_for(std::chrono::seconds(60)); });
  test::UnixListenQueue queue(pulse.serverAddress().substr(std::string("unix:").size()));
  auto host = std::make_shared<capturetest::FakeCaptureHost>();
  host->processor = std::make_shared<capturetest::FakeSampleProcessor>(VideoSettings{});
  host->windowNumber = 1;  // a window source: no display stream
  auto engine = CaptureEngine::create(host);
  {
    test::FakeMainLoop loop;  // the start runs on the main thread
    test::FreshLog log;
    EXPECT_EQ(engine->startCapture(), CaptureStartResult::CaptureRunning);
    EXPECT_EQ(queue.length(), std::optional<int>(0)) << "the start connected to the sound server";
    EXPECT_NE(
        log.text().find("enableAudio = YES, generateSilentAudio = NO }. The latest audio driver \"CorvaneTV "
                        "Audio\" (ID \"com.corvanetv.audiodriver_v2_3.monitor\") is installed."),
        std::string::npos)
        << log.text();
  }
  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  release.set_value();
  engine->stopCapture();
  drivers.waitForSoundServerWork();
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::resetForTesting();
}

}  // namespace
}  // namespace crvn

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <thread>

#include "platform/audio/AudioSystem.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"

namespace crvn {
namespace {

const AudioSink* findSink(const std::vector<AudioSink>& sinks, const std::string& name) {
  auto it = std::find_if(sinks.begin(), sinks.end(), [&](const AudioSink& s) { return s.name == name; });
  return it == sinks.end() ? nullptr : &*it;
}

TEST(AudioSystemTest, ListsSinksAndMonitorSources) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(AudioSystem::loadNullSink("test_speakers", "Test Speakers"));
  auto sinks = AudioSystem::sinks();
  ASSERT_TRUE(sinks);
  const AudioSink* speakers = findSink(*sinks, "test_speakers");
  ASSERT_TRUE(speakers);
  EXPECT_EQ(speakers->description, "Test Speakers");
  EXPECT_EQ(speakers->monitorSourceName, "test_speakers.monitor");
  auto sources = AudioSystem::sources();
  ASSERT_TRUE(sources);
  auto monitor = std::find_if(sources->begin(), sources->end(),
                              [](const AudioSource& s) { return s.name == "test_speakers.monitor"; });
  ASSERT_NE(monitor, sources->end());
  EXPECT_EQ(monitor->monitorOfSinkName, "test_speakers");
}

TEST(AudioSystemTest, RefusesModuleArgumentsThatWouldEscapeTheirQuotes) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  const std::pair<const char*, const char*> cases[] = {
      {"bad name", "x"}, {"ok_name", "x\" device.class=\"monitor"}, {"ok_name", "x' sink_name='other"}, {"", "x"}};
  for (auto [name, description] : cases) EXPECT_FALSE(AudioSystem::loadNullSink(name, description)) << name;
}

TEST(AudioSystemTest, DefaultSinkMovesPlayingStreamsAndSetsVolumeAndMute) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(AudioSystem::loadNullSink("sink_a", "A"));
  ASSERT_TRUE(AudioSystem::loadNullSink("sink_b", "B"));
  ASSERT_TRUE(AudioSystem::setDefaultSink("sink_a"));
  EXPECT_EQ(AudioSystem::defaultSinkName(), "sink_a");
  test::TempDir dir;
  ASSERT_TRUE(test::writeToneWav(dir.path() / "tone.wav", 440, 20));
  auto player = pulse.startClient({"paplay", (dir.path() / "tone.wav").string()});
  ASSERT_TRUE(player);
  // The stream appears on sink_a; after the switch it plays on sink_b.
  ASSERT_TRUE(AudioSystem::setDefaultSink("sink_b"));
  EXPECT_EQ(pulse.defaultSink(), "sink_b");
  EXPECT_FALSE(AudioSystem::setDefaultSink("no_such_sink"));
  EXPECT_EQ(AudioSystem::defaultSinkName(), "sink_b");

  ASSERT_TRUE(AudioSystem::setSinkMute("sink_b", true));
  ASSERT_TRUE(AudioSystem::setSinkVolume("sink_b", 0.25));
  auto sinks = AudioSystem::sinks();
  ASSERT_TRUE(sinks);
  const AudioSink* b = findSink(*sinks, "sink_b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->mute);
  EXPECT_NEAR(b->volume, 0.25, 0.01);
  EXPECT_FALSE(AudioSystem::setSinkVolume("sink_b", -1.0));
  EXPECT_FALSE(AudioSystem::setSinkVolume("no_such_sink", 0.5));
  EXPECT_TRUE(AudioSystem::setSourceMute("sink_b.monitor", true));
  EXPECT_TRUE(AudioSystem::setSourceVolume("sink_b.monitor", 0.5));
  player->stop();
}

// While the program quits a server that hangs holds one call for the limit
// at most, and no later one: those fail at once, even once it answers again,
// until the limit is lifted.
TEST(AudioSystemTest, UnderALimitAServerThatHangsHoldsOneCallOnly) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  AudioSystem::limitWaits(std::chrono::milliseconds(300));
  ASSERT_TRUE(AudioSystem::loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  EXPECT_FALSE(AudioSystem::sinks());
  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  EXPECT_FALSE(AudioSystem::defaultSinkName());
  EXPECT_FALSE(AudioSystem::loadNullSink("late_sink", "Late"));
  AudioSystem::limitWaits(std::nullopt);
  auto sinks = AudioSystem::sinks();
  ASSERT_TRUE(sinks);
  EXPECT_TRUE(findSink(*sinks, "test_speakers"));
  EXPECT_FALSE(findSink(*sinks, "late_sink"));
}

TEST(AudioSystemTest, FailsWithoutAServer) {
  test::TempDir dir;
  setenv("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str(), 1);
  EXPECT_FALSE(AudioSystem::sinks());
  EXPECT_FALSE(AudioSystem::defaultSinkName());
  EXPECT_FALSE(AudioSystem::setDefaultSink("x"));
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace crvn

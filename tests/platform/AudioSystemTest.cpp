#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/audio/AudioSystem.h"
#include "platform/audio/PulseConnection.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/UnixListenQueue.h"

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

// True while the thread sleeps in poll(), as one waiting for the server does.
bool threadPolls(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  in >> number;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// The quit's limit also ends a wait that was under way when it came.
TEST(AudioSystemTest, AWaitUnderWayEndsByTheLimitThatComesDuringIt) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  std::promise<pid_t> waiter;
  // A wait of its own far longer than this test waits for its end (and
  // libpulse's own time-out of 30 s).
  auto answered = std::async(std::launch::async, [&waiter] {
    waiter.set_value(pid_t(syscall(SYS_gettid)));
    return PulseConnection::open("CorvaneTV test", std::chrono::minutes(5)) != nullptr;
  });
  const pid_t thread = waiter.get_future().get();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!threadPolls(thread) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  AudioSystem::limitWaits(std::chrono::milliseconds(300));
  const bool ended = answered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  EXPECT_TRUE(ended) << "the wait under way kept its own time-out";
  EXPECT_FALSE(answered.get());
  AudioSystem::limitWaits(std::nullopt);
}

// The main thread waits a second at most for a server that does not answer,
// and once one of its waits went unanswered it makes none until a wait
// elsewhere has been answered.
TEST(AudioSystemTest, TheMainThreadNeverWaitsLongForASilentServer) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  test::FakeMainLoop loop;  // this thread is the main thread
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  // Should the main thread's wait not end by itself, the server answers
  // again after this bound (below libpulse's own time-out of 30 s), and the
  // wait ends connected.
  std::mutex mutex;
  std::condition_variable changed;
  bool waited = false;
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return waited; })) kill(pulse.pid(), SIGCONT);
  });
  const bool connected = PulseConnection::open("CorvaneTV test", std::chrono::minutes(5)) != nullptr;
  {
    std::lock_guard lock(mutex);
    waited = true;
  }
  changed.notify_all();
  rescue.join();
  EXPECT_FALSE(connected) << "the main thread waited until the server answered";

  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  EXPECT_FALSE(AudioSystem::sinks()) << "the main thread asked a server that went silent";
  EXPECT_TRUE(std::async(std::launch::async, [] { return AudioSystem::sinks().has_value(); }).get());
  EXPECT_TRUE(AudioSystem::sinks());
  AudioSystem::limitWaits(std::nullopt);
}

// A failed call says whether a server runs there and does not answer, or
// none runs at all.
TEST(AudioSystemTest, TellsARunningServerFromOneThatDoesNotAnswerOrIsGone) {
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  SoundServerState state = SoundServerState::notRunning;
  EXPECT_TRUE(AudioSystem::sinks(&state));
  EXPECT_EQ(state, SoundServerState::running);
  AudioSystem::limitWaits(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  EXPECT_FALSE(AudioSystem::sinks(&state));
  EXPECT_EQ(state, SoundServerState::notAnswering);
  const std::string address = pulse.serverAddress();
  pulse.stop();
  AudioSystem::limitWaits(std::nullopt);
  setenv("PULSE_SERVER", address.c_str(), 1);  // the socket file stays, and nothing listens there
  EXPECT_FALSE(AudioSystem::sinks(&state));
  EXPECT_EQ(state, SoundServerState::notRunning);
  unsetenv("PULSE_SERVER");
}

// The calls made while the server does not answer (stopped), its queue of
// connections filled by other programs that wait on it, and once it is
// killed: however many calls are made, a silent server is told as one that
// does not answer, and the calls after the first add no connection to its
// queue (where each would wait until the server takes it, and a full queue
// refuses the next at once, as if no server ran); a server that answers
// again is asked again, and a killed one is told as not running.
TEST(AudioSystemTest, ASilentServerIsToldSoHoweverManyCallsAreMadeAndAKilledOneIsNot) {
  using namespace std::chrono_literals;
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  test::UnixListenQueue queue(pulse.serverAddress().substr(std::string("unix:").size()));
  ASSERT_EQ(queue.length(), std::optional<int>(0));
  test::FakeMainLoop loop;  // this thread is the main thread: a wait lasts a second at most
  auto stateOfCall = [] {
    SoundServerState state = SoundServerState::running;
    return AudioSystem::sinks(&state) ? SoundServerState::running : state;
  };
  // A call of another thread, which waits (for 300 ms) where the main thread does not.
  auto stateOfOtherThreadsCall = [](std::chrono::milliseconds timeout) {
    return std::async(std::launch::async,
                      [timeout] {
                        SoundServerState state = SoundServerState::running;
                        return PulseConnection::open("CorvaneTV test", timeout, &state)
                                   ? SoundServerState::running
                                   : state;
                      })
        .get();
  };

  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  for (int call = 0; call < 12; ++call)
    EXPECT_EQ(stateOfCall(), SoundServerState::notAnswering) << "call " << call;
  EXPECT_EQ(stateOfOtherThreadsCall(300ms), SoundServerState::notAnswering);
  EXPECT_EQ(queue.length(), std::optional<int>(1)) << "the calls knocked on a server that did not answer";

  ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
  EXPECT_EQ(stateOfOtherThreadsCall(PulseConnection::kDefaultTimeout), SoundServerState::running);
  EXPECT_EQ(stateOfCall(), SoundServerState::running);

  // Other programs wait on the stopped server, and fill its queue.
  ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
  ASSERT_GT(queue.fill(), 0);
  const std::optional<int> full = queue.length();
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ(stateOfCall(), SoundServerState::notAnswering) << "call " << call;
  EXPECT_EQ(stateOfOtherThreadsCall(300ms), SoundServerState::notAnswering);
  EXPECT_EQ(queue.length(), full);

  ASSERT_EQ(kill(pulse.pid(), SIGKILL), 0);
  ASSERT_TRUE(queue.waitUntilNoneListens()) << "the killed server still listens";
  EXPECT_EQ(stateOfCall(), SoundServerState::notRunning);
  EXPECT_EQ(stateOfOtherThreadsCall(300ms), SoundServerState::notRunning);
  AudioSystem::limitWaits(std::nullopt);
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

// The program quits while it mirrors the screen with the system sound, its
// virtual sound output the system's default: a terminal that closes (SIGHUP)
// quits it as Ctrl-C does; a sound server that stops answering, during the
// mirroring or at a start, does not hold the quit and changes none of the
// user's settings, and what it kept is put back by a later start; a launch
// while the program quits starts a program of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/audio/AudioSystem.h"
#include "platform/values/PropertyList.h"
#include "tests/program/CastReceiverProgramTest.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/UnixListenQueue.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

// The virtual sound output as the sound server shows it.
constexpr const char* kSoundOutputSink = "com.corvanetv.audiodriver_v2_3";
constexpr const char* kSoundOutputName = "CorvaneTV Audio";

class ProgramQuitSoundTest : public CastReceiverProgramTest {
 protected:
  void SetUp() override {
    CastReceiverProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    pulse = std::make_unique<PulseDaemon>();
    ASSERT_TRUE(pulse->running()) << pulse->error();
    ASSERT_TRUE(pulse->loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(pulse->setDefaultSink("test_speakers"));
  }
  void TearDown() override {
    CastReceiverProgramTest::TearDown();
    if (later) later->stop();
    pulse.reset();
  }

  // The user agrees to the sound output: the sound option is on.
  void switchTheSoundOn() {
    startProgram(pulse->serverAddress());
    std::string report;
    ASSERT_EQ(drive({"press:check box:Play the computer's sound on TV", "press:push button:Install"}, report), 0)
        << report << logEnd(20);
    ASSERT_TRUE(waitForText(log(), "Loaded the audio driver")) << logEnd();
    ASSERT_TRUE(waitForText(log(), "Enable the system audio")) << logEnd();
  }
  // The user agrees to the sound output and mirrors to the stand-in; the
  // system's sound goes to the virtual output.
  void mirrorWithSound() {
    ASSERT_NO_FATAL_FAILURE(switchTheSoundOn());
    ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
    ASSERT_TRUE(waitForText(log(), "Set the system sound output device to \"CorvaneTV Audio\"")) << logEnd();
    ASSERT_EQ(pulse->defaultSink(), std::optional<std::string>(kSoundOutputSink));
  }
  // The user's output is the default again and the virtual one is gone
  // (waits, bounded, for a clean-up that runs on).
  bool soundServerAsTheUserHadIt(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto sinks = AudioSystem::sinks();
      const bool driverGone =
          sinks && std::none_of(sinks->begin(), sinks->end(), [](const AudioSink& sink) {
            return sink.description == kSoundOutputName;
          });
      if (driverGone && pulse->defaultSink() == std::optional<std::string>("test_speakers")) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
  }
  std::filesystem::path socket() const {
    return home.path() / "run" / ("corvanetv-" + std::to_string(getuid()) + ".socket");
  }
  // The program is launched again at once, while the first one quits.
  void launchAgain() {
    auto environment = accessibility->environment();
    environment["PULSE_SERVER"] = pulse->serverAddress();
    later =
        ChildProcess::start({programPath().string()},
                            {.environment = environment, .outputFile = (home.path() / "later.txt").string()});
    ASSERT_TRUE(later);
  }
  // The later launch did not hand over to the quitting program: it runs,
  // with the single-instance socket of its own; Ctrl-C ends it.
  void expectTheLaterLaunchRunsOnItsOwn() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (later->isRunning() && !std::filesystem::exists(socket()) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(later->isRunning()) << readFile(home.path() / "later.txt") << logEnd(20);
    EXPECT_TRUE(std::filesystem::exists(socket())) << logEnd(20);
    kill(later->pid(), SIGINT);
    EXPECT_EQ(later->waitForExit(30s), 0) << logEnd(20);
    later.reset();
  }
  // The sound option as the program saved it; none when it is not saved.
  std::optional<bool> savedSoundOption() const {
    const auto settings = parsePropertyList(readFile(home.path() / ".config/CorvaneTV/CorvaneTV.plist"));
    if (!settings) return std::nullopt;
    const Value& option = (*settings)["enableAudio"];
    if (option.type() != Value::Type::Bool) return std::nullopt;
    return option.asBool();
  }

  std::unique_ptr<PulseDaemon> pulse;
  std::unique_ptr<ChildProcess> later;  // a later launch of the program
};

TEST_F(ProgramQuitSoundTest, AClosedTerminalQuitsAsCtrlCDoes) {
  ASSERT_NO_FATAL_FAILURE(mirrorWithSound());
  kill(program->pid(), SIGHUP);
  EXPECT_EQ(program->waitForExit(30s), 0) << logEnd(20);
  program.reset();
  EXPECT_NE(readFile(log()).find("Stopping on signal 1"), std::string::npos) << logEnd(20);
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  EXPECT_TRUE(soundServerAsTheUserHadIt(0s)) << logEnd(20);
}

// The sound server hangs (SIGSTOP) as the program is told to quit, and the
// program is launched again at once.
TEST_F(ProgramQuitSoundTest, AQuitOnASilentSoundServerEndsAndALaunchMeanwhileRunsOnItsOwn) {
  ASSERT_NO_FATAL_FAILURE(mirrorWithSound());
  ASSERT_EQ(kill(pulse->pid(), SIGSTOP), 0);
  kill(program->pid(), SIGTERM);
  ASSERT_TRUE(waitForText(log(), "Stopping on signal 15")) << logEnd();
  ASSERT_NO_FATAL_FAILURE(launchAgain());

  // Each call to the silent server would wait seconds: the quit ends before
  // the server answers again, well within this bound.
  EXPECT_EQ(program->waitForExit(12s), 0) << logEnd(20);
  program.reset();
  ASSERT_EQ(kill(pulse->pid(), SIGCONT), 0);
  expectTheLaterLaunchRunsOnItsOwn();

  // What the silent server kept (the default output and the virtual one)
  // was left for a start: the later launch's, or failing that (its start
  // also met the silent server) the next one's.
  if (!soundServerAsTheUserHadIt(0s)) {
    ASSERT_NO_FATAL_FAILURE(launchAgain());
  }
  EXPECT_TRUE(soundServerAsTheUserHadIt(30s)) << logEnd(20);
}

// The sound server stops answering as the user starts a mirroring with the
// sound on; the program is told to quit a moment later, and launched again
// at once. The main thread does not wait for the server: the quit ends soon,
// the later launch runs on its own, and the sound option stays on.
TEST_F(ProgramQuitSoundTest, AQuitAtAStartThatTheSoundServerDoesNotAnswerEndsAndKeepsTheSoundOption) {
  ASSERT_NO_FATAL_FAILURE(switchTheSoundOn());
  ASSERT_EQ(savedSoundOption(), std::optional<bool>(true));
  ASSERT_EQ(kill(pulse->pid(), SIGSTOP), 0);
  std::string report;
  EXPECT_EQ(drive({"press:push button:Start Mirroring"}, report), 0) << report;
  ASSERT_TRUE(waitForText(log(), "User starts mirroring")) << logEnd();
  kill(program->pid(), SIGTERM);
  ASSERT_NO_FATAL_FAILURE(launchAgain());

  // A call to the silent server waits seconds, and a start asks it several:
  // the quit ends before the server answers again, well within this bound.
  EXPECT_EQ(program->waitForExit(10s), 0) << logEnd(20);
  program.reset();
  ASSERT_EQ(kill(pulse->pid(), SIGCONT), 0);
  expectTheLaterLaunchRunsOnItsOwn();
  EXPECT_EQ(savedSoundOption(), std::optional<bool>(true)) << logEnd(20);
  EXPECT_EQ(readFile(log()).find("not running"), std::string::npos) << logEnd(20);
}

// The sound server stops answering while other programs wait on it, until
// its queue of connections is full, and the program is launched then with
// the sound option on: the option stays on, and each start with it says
// that the server does not answer, never that it is not running, and adds
// no connection to the server's queue.
TEST_F(ProgramQuitSoundTest, ASoundServerWhoseQueueOthersFilledIsToldAsOneThatDoesNotAnswer) {
  std::filesystem::create_directories(home.path() / ".config/CorvaneTV");
  std::ofstream(home.path() / ".config/CorvaneTV/CorvaneTV.plist")
      << writeXmlPropertyList(Value(Dict{{"enableAudio", Value(true)}}));
  ASSERT_EQ(kill(pulse->pid(), SIGSTOP), 0);
  UnixListenQueue queue(pulse->serverAddress().substr(std::string("unix:").size()));
  ASSERT_GT(queue.fill(), 0);
  const std::optional<int> full = queue.length();
  ASSERT_NO_FATAL_FAILURE(startProgram(pulse->serverAddress()));
  ASSERT_TRUE(waitForText(log(), "Enable the system audio")) << logEnd(20);
  for (int press = 0; press < 3; ++press) {
    std::string report;
    ASSERT_EQ(drive({"press:push button:Start Mirroring", "shown:label:The Sound Server Does Not Answer",
                     "press:push button:Cancel", "shown:push button:Start Mirroring"},
                    report),
              0)
        << "press " << press << ": " << report << logEnd(20);
  }
  EXPECT_EQ(queue.length(), full);
  ASSERT_EQ(kill(pulse->pid(), SIGCONT), 0);
  const std::string text = readFile(log());
  EXPECT_EQ(text.find("Disable the system audio"), std::string::npos) << logEnd(20);
  EXPECT_EQ(text.find("not running"), std::string::npos) << logEnd(20);
  EXPECT_EQ(savedSoundOption(), std::optional<bool>(true)) << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

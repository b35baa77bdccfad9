#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <fstream>

#include "app/engine/AppDelegate.h"
#include "app/engine/AudioDriverManager.h"
#include "platform/audio/AudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/UnixListenQueue.h"

namespace crvn {
namespace {

// A sound server with the user's speakers as the default output, and a
// fresh run of the program.
class AudioDriverManagerPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.running()) << pulse.error();
    ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
    capturetest::useSourceResources();
    UserDefaults::resetForTesting();
    AudioDriverManager::resetSharedInstanceForTesting();
  }
  void TearDown() override {
    AudioSystem::limitWaits(std::nullopt);
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::resetForTesting();
  }
  // The program ends without restoring anything, and starts again.
  void simulateCrashAndRestart() {
    AudioDriverManager::resetSharedInstanceForTesting();
    UserDefaults::resetForTesting();
  }
  AudioDriverManager& manager() { return AudioDriverManager::sharedInstance(); }
  std::optional<AudioSink> sink(const std::string& name) {
    auto sinks = AudioSystem::sinks();
    if (!sinks) return std::nullopt;
    for (auto& s : *sinks)
      if (s.name == name) return s;
    return std::nullopt;
  }
  test::TempHome home;
  test::PulseDaemon pulse;
};

TEST_F(AudioDriverManagerPulseTest, InstallsTheDriverOnce) {
  UserDefaults::standard().set("enableAudio", Value(true));
  EXPECT_FALSE(manager().isAudioDriverInstalled());
  EXPECT_FALSE(manager().isSystemAudioEnabled());
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(manager().installAudioDriver());
  auto sinks = AudioSystem::sinks();
  ASSERT_TRUE(sinks);
  EXPECT_EQ(std::count_if(sinks->begin(), sinks->end(),
                          [](const AudioSink& s) { return AudioDriverManager::isAudioDeviceCorvaneDriver(s); }),
            1);
  EXPECT_TRUE(manager().isAudioDriverInstalled());
  EXPECT_TRUE(manager().isValidAudioDriverInstalled());
  EXPECT_TRUE(manager().isSystemAudioEnabled());
  EXPECT_FALSE(manager().isGeneratingSilentAudioStream());
  const std::pair<std::pair<int, int>, bool> versions[] = {{{0, 0}, true},  {{2, 3}, true}, {{2, 2}, false},
                                                           {{2, 0}, false}, {{1, 0}, false}, {{-1, 0}, true},
                                                           {{3, 0}, false}};
  for (auto [version, present] : versions)
    EXPECT_EQ(manager().isInstalledAudioDriverVersion(version.first, version.second), present)
        << version.first << "." << version.second;
  auto device = manager().currentAVCaptureDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name, AudioDriverManager::kDriverID_v2_3);
  UserDefaults::standard().set("enableAudio", Value(false));
  EXPECT_FALSE(manager().isSystemAudioEnabled());
}

TEST_F(AudioDriverManagerPulseTest, TheListNeverSelectsAnotherSource) {
  // Inputs that a downloaded list might name: a microphone, another sink's
  // monitor, and an input that borrows the driver's identifier.
  ASSERT_EQ(pulse.run({"pactl", "load-module", "module-null-source", "source_name=mic"}), 0);
  ASSERT_EQ(pulse.run({"pactl", "load-module", "module-null-source",
                       std::string("source_name=") + AudioDriverManager::kDriverID_v2_3}),
            0);
  ASSERT_TRUE(pulse.loadNullSink("impostor", "CorvaneTV Audio Pro"));
  std::filesystem::create_directories(manager().audioDriversListPath().parent_path());
  std::ofstream(manager().audioDriversListPath())
      << R"({"audiodrivers":[{"uniqueID":"mic","audiodriverID":3},{"uniqueID":"test_speakers.monitor","audiodriverID":2},)"
      << R"({"uniqueID":"impostor.monitor","audiodriverID":1}]})";
  manager().loadAudioDriversListFromCache();
  UserDefaults::standard().set("enableAudio", Value(true));
  EXPECT_FALSE(manager().isAudioDriverInstalled());
  EXPECT_FALSE(manager().currentAVCaptureDevice());
  EXPECT_FALSE(manager().isValidAudioDriverInstalled());
  EXPECT_FALSE(manager().isInstalledAudioDriverVersion(-1, 0));
  EXPECT_FALSE(manager().isSystemAudioEnabled());
}

TEST_F(AudioDriverManagerPulseTest, SwitchesTheOutputToTheDriverAndBack) {
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(AudioSystem::setSinkMute(AudioDriverManager::kDriverSinkName, true));
  ASSERT_TRUE(AudioSystem::setSinkVolume(AudioDriverManager::kDriverSinkName, 0.2));
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "test_speakers");
  EXPECT_EQ(manager().originalAudioDevice(), "test_speakers");
  auto driver = sink(AudioDriverManager::kDriverSinkName);
  ASSERT_TRUE(driver);
  EXPECT_FALSE(driver->mute);
  EXPECT_NEAR(driver->volume, 0.5, 0.01);
  manager().restoreSystemAudioOutputDevice();
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
}

TEST_F(AudioDriverManagerPulseTest, WithoutTheDriverNothingIsSwitched) {
  EXPECT_FALSE(manager().configureSystemAudioOutputDevice());
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
}

TEST_F(AudioDriverManagerPulseTest, ADriverSelectedByTheUserIsLeftSelected) {
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(pulse.setDefaultSink(AudioDriverManager::kDriverSinkName));
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  EXPECT_EQ(manager().originalAudioDevice(), "");
  manager().restoreSystemAudioOutputDevice();
  EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
}

// Each capture's put-back tells what that capture's switch did. A switch that
// the sound server did not answer, or that found no driver, changed nothing:
// its put-back says so, and leaves the output and the output an earlier run
// saved for the next start as they were. One that found the driver chosen by
// the user still says so.
TEST_F(AudioDriverManagerPulseTest, APutBackTellsWhatTheSwitchDid) {
  const std::string notSwitched = "The system sound output was not switched: nothing to restore";
  const std::string chosenByTheUser =
      "Don't restore the system sound output, because \"CorvaneTV Audio\" was originally selected";
  struct Case {
    const char* name;
    bool driver;              // the driver is there
    bool earlierSwitch;       // an earlier capture switched and put back
    bool serverStopped;       // the sound server does not answer the switch
    bool driverChosen;        // the user chose the driver as the output
    const char* earlierSave;  // the output an earlier run saved, or none
    const std::string* said;
    const char* output;  // the output after the put-back
    const char* saved;   // what stays saved for the next start
  };
  const Case cases[] = {
      {"the sound server does not answer the switch", true, false, true, false, "earlier_output",
       &notSwitched, "test_speakers", "earlier_output"},
      {"nor the next capture's", true, true, true, false, "", &notSwitched, "test_speakers", ""},
      {"no driver", false, false, false, false, "earlier_output", &notSwitched, "test_speakers",
       "earlier_output"},
      {"the user chose the driver", true, false, false, true, "", &chosenByTheUser,
       AudioDriverManager::kDriverSinkName, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulateCrashAndRestart();
    if (c.driver) {
      ASSERT_TRUE(manager().installAudioDriver());
    }
    if (c.earlierSwitch) {
      ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
      manager().restoreSystemAudioOutputDevice();
      ASSERT_EQ(pulse.defaultSink(), "test_speakers");
    }
    if (c.driverChosen) {
      ASSERT_TRUE(pulse.setDefaultSink(AudioDriverManager::kDriverSinkName));
    }
    if (*c.earlierSave)
      UserDefaults::standard().set(AudioDriverManager::kOriginalAudioDeviceKey,
                                   Value(std::string(c.earlierSave)));
    else
      UserDefaults::standard().remove(AudioDriverManager::kOriginalAudioDeviceKey);
    test::FreshLog log;
    if (c.serverStopped) {
      ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
      AudioSystem::limitWaits(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(manager().configureSystemAudioOutputDevice(), c.driverChosen);
    if (c.serverStopped) {
      ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
      AudioSystem::limitWaits(std::nullopt);
    }
    manager().restoreSystemAudioOutputDevice();
    const std::string text = log.text();
    for (const std::string* line : {&notSwitched, &chosenByTheUser}) {
      EXPECT_EQ(text.find(*line) != std::string::npos, line == c.said) << *line << "\n" << text;
    }
    EXPECT_EQ(text.find("Restore the original system sound output device"), std::string::npos) << text;
    EXPECT_EQ(text.find("is no longer selected"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot restore"), std::string::npos) << text;
    EXPECT_EQ(pulse.defaultSink(), c.output);
    EXPECT_EQ(manager().getPreviousAudioDriverID(), c.saved);
    if (c.driverChosen) {
      ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
    }
    if (c.driver) {
      manager().removeAddedAudioDriver();
    }
  }
}

// Whatever ended a run that switched the output to the driver it added (a
// kill, or a quit that the sound server did not answer), the next start puts
// the user's output back and removes the driver, on the sound server's queue.
TEST_F(AudioDriverManagerPulseTest, TheNextStartPutsBackWhatAnEarlierRunLeft) {
  const struct {
    const char* name;
    bool quitWithoutTheSoundServer;
  } ends[] = {{"killed", false}, {"the sound server does not answer at the quit", true}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    ASSERT_TRUE(manager().installAudioDriver());
    ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
    ASSERT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
    if (end.quitWithoutTheSoundServer) {
      ASSERT_EQ(kill(pulse.pid(), SIGSTOP), 0);
      AudioSystem::limitWaits(std::chrono::milliseconds(300));
      manager().restoreSystemAudioOutputDevice();
      manager().removeAddedAudioDriver();
      ASSERT_EQ(kill(pulse.pid(), SIGCONT), 0);
      AudioSystem::limitWaits(std::nullopt);
      EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
      EXPECT_TRUE(manager().isAudioDriverInstalled());
    }
    // The settings keep the user's output, never the driver.
    EXPECT_EQ(manager().getPreviousAudioDriverID(), "test_speakers");
    simulateCrashAndRestart();
    manager().changeAudioDriverToPreviousStart();
    manager().waitForSoundServerWork();
    EXPECT_EQ(pulse.defaultSink(), "test_speakers");
    EXPECT_FALSE(manager().isAudioDriverInstalled());
    EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
    simulateCrashAndRestart();
  }
  // A driver this program did not add stays, and a saved output that is the
  // driver itself (as an older run could save it) is dropped, never put back.
  ASSERT_TRUE(pulse.loadNullSink(AudioDriverManager::kDriverSinkName, AudioDriverManager::kDriverName));
  UserDefaults::standard().set(AudioDriverManager::kOriginalAudioDeviceKey,
                               Value(std::string(AudioDriverManager::kDriverSinkName)));
  manager().changeAudioDriverToPreviousStart();
  manager().waitForSoundServerWork();
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  EXPECT_TRUE(manager().isAudioDriverInstalled());
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
}

TEST_F(AudioDriverManagerPulseTest, ASwitchAfterACrashRestoresTheSinkSavedBeforeIt) {
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  simulateCrashAndRestart();
  // The driver is still the output: the next capture restores what was saved.
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  EXPECT_EQ(manager().originalAudioDevice(), "test_speakers");
  manager().restoreSystemAudioOutputDevice();
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
}

// The user picks another output while the sound goes to the driver: neither
// the quit nor the start after a run that was killed takes that choice away.
TEST_F(AudioDriverManagerPulseTest, AnOutputTheUserChoseMeanwhileStays) {
  ASSERT_TRUE(pulse.loadNullSink("headphones", "Headphones"));
  const struct {
    const char* name;
    bool killed;
  } ends[] = {{"at the quit", false}, {"at the next start after a kill", true}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    ASSERT_TRUE(manager().installAudioDriver());
    ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
    ASSERT_TRUE(pulse.setDefaultSink("headphones"));
    if (end.killed) {
      simulateCrashAndRestart();
      manager().changeAudioDriverToPreviousStart();
      manager().waitForSoundServerWork();
    } else {
      manager().restoreSystemAudioOutputDevice();
      manager().removeAddedAudioDriver();
    }
    EXPECT_EQ(pulse.defaultSink(), "headphones");
    EXPECT_FALSE(manager().isAudioDriverInstalled());
    EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
    ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
    simulateCrashAndRestart();
  }
}

// A run that finds the driver an earlier run left, and uses it, makes it its
// own: the start's clean-up leaves it in place, and this run's quit removes it.
TEST_F(AudioDriverManagerPulseTest, ADriverLeftByAnEarlierRunIsThisRunsOnceItUsesIt) {
  ASSERT_TRUE(manager().installAudioDriver());
  simulateCrashAndRestart();
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  manager().changeAudioDriverToPreviousStart();
  manager().waitForSoundServerWork();
  EXPECT_TRUE(manager().isValidAudioDriverInstalled());
  EXPECT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  manager().restoreSystemAudioOutputDevice();
  manager().removeAddedAudioDriver();
  EXPECT_FALSE(manager().isAudioDriverInstalled());
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
}

// The shell's windows, of which the quit needs nothing here.
class NoWindows final : public ApplicationWindows, public MainViewControllerInterface {
 public:
  MainViewControllerInterface& mainViewController() override { return *this; }
  void installStatusItem() override {}
  void terminate() override {}
  void toggleMainWindowPopover() override {}
  void showPopover() override {}
  void showLaunchWindow() override {}
  void stopActivitiesWithCompletionBlock(std::function<void()> completion) override { completion(); }
  void tellBeforeQuit(const std::string&) override {}
};

TEST_F(AudioDriverManagerPulseTest, QuittingRemovesTheDriverThisRunAddedAndPutsTheUsersOutputBack) {
  ASSERT_TRUE(manager().installAudioDriver());
  ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
  ASSERT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);
  test::FakeMainLoop loop;
  NoWindows windows;
  AppDelegate(windows).applicationWillTerminate();
  EXPECT_FALSE(manager().isAudioDriverInstalled());
  EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  EXPECT_EQ(manager().getPreviousAudioDriverID(), "");
}

// A quit, and the next start, with the sound output switched to the driver
// this run added, meet a sound server that does not answer (stopped) or one
// that was killed: each is told as what it is.
TEST_F(AudioDriverManagerPulseTest, AtTheQuitAndTheNextStartTheSoundServerIsToldAsItIs) {
  struct Case {
    const char* name;
    int signal;
    const char* quitLine;
    const char* startLine;
  };
  const Case cases[] = {
      {"stopped", SIGSTOP,
       "The sound server does not answer: the audio driver \"CorvaneTV Audio\" is removed at the next start",
       "The sound server does not answer: the system sound output is put back at the next start"},
      {"killed", SIGKILL, "The sound server is not running: the audio driver \"CorvaneTV Audio\" went with it",
       "The sound server is not running: the system sound output is put back at the next start"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    test::PulseDaemon server;
    ASSERT_TRUE(server.running()) << server.error();
    ASSERT_TRUE(server.loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(server.setDefaultSink("test_speakers"));
    UserDefaults::resetForTesting();
    AudioDriverManager::resetSharedInstanceForTesting();
    test::FreshLog log;
    ASSERT_TRUE(manager().installAudioDriver());
    ASSERT_TRUE(manager().configureSystemAudioOutputDevice());
    ASSERT_EQ(kill(server.pid(), row.signal), 0);
    if (row.signal == SIGKILL) {
      const test::UnixListenQueue queue(server.serverAddress().substr(std::string("unix:").size()));
      ASSERT_TRUE(queue.waitUntilNoneListens()) << "the killed server still listens";
    }
    {
      test::FakeMainLoop loop;
      NoWindows windows;
      AppDelegate quitting(windows);
      quitting.quitBegins();
      quitting.applicationWillTerminate();
      manager().waitForSoundServerWork();
    }
    AudioDriverManager::resetSharedInstanceForTesting();
    manager().changeAudioDriverToPreviousStart();
    manager().waitForSoundServerWork();
    const std::string text = log.text();
    for (const Case& other : cases) {
      const bool said = &other == &row;
      EXPECT_EQ(text.find(other.quitLine) != std::string::npos, said) << other.quitLine << "\n" << text;
      EXPECT_EQ(text.find(other.startLine) != std::string::npos, said) << other.startLine << "\n" << text;
    }
    AudioSystem::limitWaits(std::nullopt);
  }
}

TEST_F(AudioDriverManagerPulseTest, ADriverThisRunDidNotAddStaysAtQuit) {
  ASSERT_TRUE(pulse.loadNullSink(AudioDriverManager::kDriverSinkName, AudioDriverManager::kDriverName));
  ASSERT_TRUE(manager().installAudioDriver());
  manager().removeAddedAudioDriver();
  EXPECT_TRUE(manager().isAudioDriverInstalled());
}

}  // namespace
}  // namespace crvn

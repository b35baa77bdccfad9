#include <gtest/gtest.h>

#include <stdlib.h>

#include "app/engine/AudioDriverManager.h"
#include "app/ui/MainViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/app/ui/GuiTestEnvironment.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"

using namespace crvn;

// A run that ended while the sound went to the virtual driver: the windows of
// the next run put the user's output back as they open.
TEST(LaunchRestoreTest, TheWindowsPutBackTheOutputAKilledRunLeftOnTheDriver) {
  test::guiApplication();
  test::TempHome home;
  // No session bus for the sound server to start on the test display.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  if (const char* source = getenv("CRVN_SOURCE_DIR")) {
    setenv("CRVN_RESOURCE_DIR", (std::filesystem::path(source) / "resources").c_str(), 1);
  }
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  UserDefaults::resetForTesting();
  AudioDriverManager::resetSharedInstanceForTesting();
  ASSERT_TRUE(AudioDriverManager::sharedInstance().installAudioDriver());
  ASSERT_TRUE(AudioDriverManager::sharedInstance().configureSystemAudioOutputDevice());
  ASSERT_EQ(pulse.defaultSink(), AudioDriverManager::kDriverSinkName);

  // Killed: nothing restored; the next run starts.
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::resetForTesting();
  {
    MainViewController controller(WindowServices{});
    AudioDriverManager::sharedInstance().waitForSoundServerWork();
    EXPECT_EQ(pulse.defaultSink(), "test_speakers");
  }
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::resetForTesting();
}

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/engine/AppDelegate.h"
#include "app/engine/CurrentDeviceCodecSupport.h"
#include "app/engine/MediaConverter.h"
#include "platform/audio/AudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

// Windows that record what the shell asks of them; the stop of activities
// completes at once or never, as the test says.
class RecordingWindows final : public ApplicationWindows, public MainViewControllerInterface {
 public:
  bool stopCompletes = true;
  std::vector<std::string> calls;

  MainViewControllerInterface& mainViewController() override { return *this; }
  void installStatusItem() override { calls.push_back("installStatusItem"); }
  void terminate() override { calls.push_back("terminate"); }
  void toggleMainWindowPopover() override { calls.push_back("toggleMainWindowPopover"); }
  void showPopover() override { calls.push_back("showPopover"); }
  void showLaunchWindow() override { calls.push_back("showLaunchWindow"); }
  void stopActivitiesWithCompletionBlock(std::function<void()> completion) override {
    calls.push_back("stopActivities");
    if (stopCompletes) completion();
  }
  void tellBeforeQuit(const std::string& words) override { calls.push_back("tellBeforeQuit: " + words); }
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::resetForTesting(); }
  void TearDown() override {
    UserDefaults::resetForTesting();
    AudioSystem::limitWaits(std::nullopt);
  }
  test::TempHome home;
  test::FakeMainLoop loop;
  RecordingWindows windows;
};

}  // namespace

TEST_F(AppDelegateTest, DefaultsAreRegisteredAndEachLaunchCountsAndShowsTheLaunchWindowAfterOneSecond) {
  AppDelegate delegate(windows);
  auto& defaults = UserDefaults::standard();
  EXPECT_EQ(defaults.integerForKey("videoStreamHeight"), 1080);
  EXPECT_FALSE(defaults.boolForKey("enableAudio"));
  EXPECT_EQ(defaults.stringForKey("deviceType"), "MacOS");
  EXPECT_EQ(defaults.stringForKey("orientation"), "landscape");
  EXPECT_EQ(defaults.integerForKey("appRunsCount"), 0);

  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(defaults.integerForKey("appRunsCount"), 1);
  EXPECT_EQ(windows.calls, std::vector<std::string>{"installStatusItem"});
  loop.advance(999ms);
  EXPECT_EQ(windows.calls.size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(windows.calls.back(), "showLaunchWindow");

  AppDelegate secondRun(windows);
  secondRun.applicationDidFinishLaunching();
  EXPECT_EQ(defaults.integerForKey("appRunsCount"), 2);
  EXPECT_TRUE(secondRun.applicationShouldHandleReopen());
  EXPECT_EQ(windows.calls.back(), "showPopover");
}

TEST_F(AppDelegateTest, QuitTerminatesWhenTheStopCompletesOrAfterThreeSecondsAtTheLatest) {
  struct Case {
    bool stopCompletes;
    std::vector<std::string> atOnce, after3s;
  };
  const Case cases[] = {
      {true, {"stopActivities", "terminate"}, {"stopActivities", "terminate"}},
      {false, {"stopActivities"}, {"stopActivities", "terminate"}},
  };
  for (const auto& c : cases) {
    AppDelegate delegate(windows);
    windows.calls.clear();
    windows.stopCompletes = c.stopCompletes;
    delegate.quit();
    EXPECT_EQ(windows.calls, c.atOnce);
    loop.advance(2999ms);
    EXPECT_EQ(windows.calls, c.atOnce);
    loop.advance(1ms);
    EXPECT_EQ(windows.calls, c.after3s) << c.stopCompletes;
  }
}

// A TV that could not be reached to stop what it plays is named in the
// window as the program quits, which ends two seconds later all the same.
TEST_F(AppDelegateTest, AQuitWhileATVIsOwedAStopSaysSoBeforeItEnds) {
  AppDelegate delegate(windows);
  delegate.tvsOwedAStop = [] { return std::vector<std::string>{"Den TV", "Kitchen TV"}; };
  windows.calls.clear();
  delegate.quit();
  const std::vector<std::string> told{
      "stopActivities",
      "tellBeforeQuit: CorvaneTV quits without having stopped what it played on Den TV and Kitchen TV, which "
      "could not be reached. Please stop it there with the TV's remote control."};
  EXPECT_EQ(windows.calls, told);
  loop.advance(1999ms);
  EXPECT_EQ(windows.calls, told);
  loop.advance(1ms);
  ASSERT_EQ(windows.calls.size(), 3u);
  EXPECT_EQ(windows.calls.back(), "terminate");
  loop.advance(5s);
  EXPECT_EQ(windows.calls.size(), 3u);
}

TEST_F(AppDelegateTest, TheApplicationSupportFolderIsMadeOrRefused) {
  auto folder = AppDelegate::applicationSupportDirectory();
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, home.path() / ".local/share/CorvaneTV/CorvaneTV");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  std::filesystem::remove_all(*folder);
  std::ofstream(*folder) << "a file where the folder belongs";
  EXPECT_FALSE(AppDelegate::applicationSupportDirectory());
}

namespace {

class AnyCodec final : public CurrentDeviceCodecSupport {
 public:
  bool doesCurrentDeviceSupportCodec(int32_t, float, int32_t) override { return true; }
};

}  // namespace

TEST_F(AppDelegateTest, TerminationAbortsARunningMediaConversion) {
  test::TempDir dir;
  const std::filesystem::path input = dir.path() / "in.mkv";
  const std::filesystem::path output = dir.path() / "out.mp4";
  ASSERT_TRUE(test::writeTestClip(input.string(), 4));
  auto& converter = MediaConverter::sharedInstance();
  converter.setCodecSupport(std::make_shared<AnyCodec>());
  // The remux holds at its first progress report until the application has
  // been told that it terminates.
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, terminated = false;
  converter.currentProgress.observe(this, [&](const double&, const double& now) {
    if (now <= 0 || now >= 1) return;
    std::unique_lock lock(mutex);
    if (started) return;
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return terminated; });
  });
  bool remuxed = true;
  std::thread remux([&] { remuxed = converter.remuxFileAtPath(input.string(), output.string()); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
  }
  AppDelegate delegate(windows);
  delegate.applicationWillTerminate();
  {
    std::lock_guard lock(mutex);
    terminated = true;
  }
  changed.notify_all();
  remux.join();
  converter.currentProgress.removeObserver(this);
  converter.setCodecSupport(nullptr);
  // The process does not wait for the rest of the file before it ends.
  EXPECT_FALSE(remuxed);
  EXPECT_TRUE(converter.abortOperation.load());
  EXPECT_FALSE(std::filesystem::exists(output));
}

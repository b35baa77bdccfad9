#include "app/engine/AppDelegate.h"

#include <sys/utsname.h>

#include <fstream>

#include "app/engine/AnalyticsClient.h"
#include "app/engine/ApplicationFolders.h"
#include "app/engine/AudioDriverManager.h"
#include "app/engine/CrashReporter.h"
#include "app/engine/MediaConverter.h"
#include "app/engine/MediaPlaybackControl.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/SoftwareUpdater.h"
#include "app/engine/UpdaterDelegate.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/audio/AudioSystem.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/memory/AllocatorSettings.h"
#include "platform/paths/Paths.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
// Set by the quit's completion; read by its fallback.
std::atomic<bool> gQuitCompleted{false};
}  // namespace

AppDelegate::AppDelegate(ApplicationWindows& windows)
    : tvsOwedAStop([] {
        std::vector<std::string> names;
        for (const auto& receiver : ChromecastController::sharedInstance()->receiversOwedAStop())
          names.push_back(receiver.friendlyName.empty() ? "the TV" : receiver.friendlyName);
        return names;
      }),
      windows_(windows) {
  registerDefaults();
}

void AppDelegate::registerDefaults() {
  UserDefaults::standard().registerDefaults(Dict{
      {"appRunsCount", 0},
      {"videoStreamHeight", 1080},
      {"enableAudio", false},
      {AudioDriverManager::kAudioDriverConsentKey, false},
      {"fillTvScreen", false},
      {"lastUsedMainWindowTab", 0},
      {"SuppressInstallNativePlayerRecommendation", false},
      {"AliasFireTV", false},
      // Sent to the receiver applications, which expect this value: it is kept as it is.
      {"deviceType", "MacOS"},
      {"orientation", "landscape"},
  });
}

void AppDelegate::applicationDidFinishLaunching() {
  ApplicationFolders::removeStaleTemporaryDirectories();
  MirroringEngine::sharedInstance();
  AudioDriverManager::sharedInstance();

  UserDefaults::standard().registerDefaults(Dict{{"NSApplicationCrashOnExceptions", "YES"}});
  CrashReporter::start(CRVNLogger::instance().logDirURL());

  auto& defaults = UserDefaults::standard();
  defaults.set("appRunsCount", defaults.integerForKey("appRunsCount") + 1);

  isUpdateAvailable.set(false);
  updaterDelegate = std::make_shared<UpdaterDelegate>(isUpdateAvailable);
  SoftwareUpdater::sharedUpdater().setDelegate(updaterDelegate);
  SoftwareUpdater::sharedUpdater().setAutomaticallyChecksForUpdates(true);

  idleMemoryTrim = std::make_unique<IdleMemoryTrim>(
      CorvaneTV_DevicesAndMedia::sharedInstance().transportStateObservable(),
      MirroringEngine::sharedInstance()->currentStateObservable(),
      MediaPlaybackControl::deviceLayer()->playRequestsObservable(), AllocatorSettings::giveBackFreeMemory);

  windows_.installStatusItem();
  mainQueue().after(seconds(1.0), [this] { windows_.mainViewController().showLaunchWindow(); });

  AnalyticsClient::sharedClient().activate(CRVNSettings::analyticsPropertyID());
  trackGoogleAnalyticsEventWithAction("App Launch", std::nullopt);
}

bool AppDelegate::applicationShouldHandleReopen() {
  windows_.mainViewController().showPopover();
  return true;
}

void AppDelegate::applicationWillTerminate() {
  CRVNLog(this, format("%s", "-[AppDelegate applicationWillTerminate:]"));
  MirroringEngine::sharedInstance()->stopStreamGeneration();
  // The stop that the quit sent a Cast receiver is queued on its connection:
  // it goes out, and the connection ends so that the receiver reads it.
  if (auto cast = ChromecastController::sharedInstance()->deviceManager();
      cast && !cast->closeAfterWrites(kCastCloseLimit))
    CRVNLog(this, "The last messages to the Cast device were not written before the quit");
  // A session that the quit ended may wait for the receiver's answer to what
  // it was last asked; its STOP follows that answer.
  if (!ChromecastController::sharedInstance()->finishEndedSessionsBeforeQuit(kCastCloseLimit))
    CRVNLog(this, "The Cast device did not answer before the quit: what it was asked to start may go on");
  // A sound output that this run added goes, once the capture has let go of
  // it and after the output was put back, on the sound server's queue.
  auto& drivers = AudioDriverManager::sharedInstance();
  drivers.soundServerWork().post([&drivers] { drivers.removeAddedAudioDriver(); });
  if (!drivers.soundServerWork().waitUntilDone(kQuitSoundServerWorkLimit))
    CRVNLog(this,
            "The sound server did not answer before the quit: the next start puts the sound output back");
  // A remux of a long file would otherwise hold the process's exit until its end.
  if (MediaConverter::sharedInstance().isConvertingMedia()) MediaConverter::sharedInstance().abortOperation = true;
  ApplicationFolders::removeTemporaryDirectory();
}

void AppDelegate::quit() {
  CRVNLog(this, format("%s - User quits the app", "-[AppDelegate quit:]"));
  quitBegins();
  gQuitCompleted = false;
  windows_.mainViewController().stopActivitiesWithCompletionBlock([this] {
    gQuitCompleted = true;
    // What could not be stopped is said before the end, which no dialog holds.
    if (!tellStopsOwedAtQuit()) return windows_.terminate();
    mainQueue().after(kQuitWordsDelay, [this] { windows_.terminate(); });
  });
  // A stop that never completes still ends the application.
  mainQueue().after(seconds(3.0), [this] {
    if (!gQuitCompleted) windows_.terminate();
  });
}

void AppDelegate::quitBegins() {
  // Once: a second call would start the limit again.
  if (!quitBegun_.exchange(true)) AudioSystem::limitWaits(kQuitSoundServerWait);
}

bool AppDelegate::tellStopsOwedAtQuit() {
  std::string names;
  for (const auto& name : tvsOwedAStop ? tvsOwedAStop() : std::vector<std::string>()) {
    if (!names.empty()) names += " and ";
    names += name;
  }
  if (names.empty()) return false;
  const std::string words = format(kQuitWhileStopOwedText, names.c_str());
  CRVNLog(this, words, true);
  windows_.mainViewController().tellBeforeQuit(words);
  return true;
}

std::string AppDelegate::applicationName() { return "CorvaneTV"; }

std::optional<std::filesystem::path> AppDelegate::applicationSupportDirectory() {
  const auto path = paths::applicationSupportDirectory() / "CorvaneTV" / applicationName();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    if (std::filesystem::is_directory(path, ec)) return path;
    CRVNLog(nullptr, format("ERROR: the application support directory exists, but is not a directory:  %s",
                            path.c_str()));
    return std::nullopt;
  }
  if (std::filesystem::create_directories(path, ec) || std::filesystem::is_directory(path, ec)) return path;
  CRVNLog(nullptr, format("ERROR: failed to create the application support directory:  %s", path.c_str()));
  return std::nullopt;
}

std::filesystem::path AppDelegate::temporaryDirectory() { return ApplicationFolders::temporaryDirectory(); }

std::optional<std::filesystem::path> AppDelegate::httpServerRootDirectory() {
  return ApplicationFolders::httpServerRootDirectory();
}

std::string AppDelegate::operatingSystemVersion() {
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string name = line.substr(12);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    return name;
  }
  utsname system{};
  if (uname(&system) != 0) return "Linux";
  return format("%s %s", system.sysname, system.release);
}

void AppDelegate::trackGoogleAnalyticsEventWithAction(const std::string& action,
                                                      const std::optional<std::string>& label) {
  // The user's e-mail address is never part of an event.
  AnalyticsClient::sharedClient().sendEvent(format("%s - %s", applicationName().c_str(), kApplicationCategory), action,
                                            label.value_or(""), 0);
}

void AppDelegate::trackGoogleAnalyticsTime(int64_t milliseconds, const std::string& variable) {
  AnalyticsClient::sharedClient().sendTiming(format("%s - %s", applicationName().c_str(), kApplicationCategory),
                                             variable, milliseconds, variable + " Label");
}

}  // namespace crvn

#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/ApplicationWindows.h"
#include "app/engine/IdleMemoryTrim.h"
#include "platform/dispatch/Clock.h"
#include "platform/notifications/Observable.h"

namespace crvn {

class UpdaterDelegate;

// The application shell: default settings, the launch sequence, reopen and
// the two-step quit, and the application-wide class operations.
class AppDelegate {
 public:
  static constexpr const char* kClassName = "AppDelegate";
  static constexpr const char* kApplicationCategory = "Utilities";
  // How long the termination waits for what is queued for a Cast receiver
  // and for the end of that connection.
  static constexpr Duration kCastCloseLimit = std::chrono::seconds(3);
  // Said at the quit while a TV that could not be reached is owed a STOP; %s: the TVs.
  static constexpr const char* kQuitWhileStopOwedText =
      "CorvaneTV quits without having stopped what it played on %s, which could not be reached. Please stop "
      "it there with the TV's remote control.";
  // How long the window shows those words before the program ends.
  static constexpr Duration kQuitWordsDelay = std::chrono::seconds(2);
  // How long a call to the sound server waits during the quit (one under way
  // when the quit begins included); once one has waited in vain, the others
  // of the quit do not wait at all.
  static constexpr std::chrono::milliseconds kQuitSoundServerWait{1000};
  // How long the termination waits for the sound server's work (the output
  // put back, the added driver removed); what is not done by then is done by
  // the next start.
  static constexpr Duration kQuitSoundServerWorkLimit = std::chrono::seconds(2);

  explicit AppDelegate(ApplicationWindows& windows);

  static void registerDefaults();
  void applicationDidFinishLaunching();
  bool applicationShouldHandleReopen();
  void applicationWillTerminate();
  void quit();
  // The quit has begun (called by quit(), by the end of the X session, and
  // at once by the thread that takes a stop signal): a sound server that
  // does not answer holds it a second at most. Any thread; once.
  void quitBegins();

  static std::string applicationName();
  static std::optional<std::filesystem::path> applicationSupportDirectory();
  static std::filesystem::path temporaryDirectory();
  static std::optional<std::filesystem::path> httpServerRootDirectory();
  static std::string operatingSystemVersion();
  static void trackGoogleAnalyticsEventWithAction(const std::string& action, const std::optional<std::string>& label);
  static void trackGoogleAnalyticsTime(int64_t milliseconds, const std::string& variable);

  Observable<bool> isUpdateAvailable{false};
  // The update check's delegate, made at launch.
  std::shared_ptr<UpdaterDelegate> updaterDelegate;
  // The names of the TVs still owed a STOP (by default the Cast controller's).
  std::function<std::vector<std::string>()> tvsOwedAStop;
  // Gives free memory back after each play, made at launch.
  std::unique_ptr<IdleMemoryTrim> idleMemoryTrim;

 private:
  // The window says which TVs are still owed a STOP; false when none is.
  bool tellStopsOwedAtQuit();

  ApplicationWindows& windows_;
  std::atomic<bool> quitBegun_{false};
};

}  // namespace crvn

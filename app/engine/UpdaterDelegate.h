#pragma once

#include "app/engine/SoftwareUpdaterDelegate.h"
#include "platform/notifications/Observable.h"

namespace crvn {

// The update check's delegate: chooses the appcast's address from the
// setting CRVNUpdateFeedURL (off when empty), writes every step of an update
// cycle to the log, and raises the application's "update available" flag
// when the feed offers a newer version.
class UpdaterDelegate final : public SoftwareUpdaterDelegate {
 public:
  static constexpr const char* kClassName = "UpdaterDelegate";
  static constexpr size_t kMaxProbeBytes = 1024 * 1024;

  // `isUpdateAvailable` must outlive the delegate; it is set on the main queue.
  explicit UpdaterDelegate(Observable<bool>& isUpdateAvailable) : isUpdateAvailable_(isUpdateAvailable) {}

  // Reads the whole appcast at the secure address to check that it answers.
  // The address is always the secure one: a feed that only answers over
  // plain HTTP is not trusted, and the check then fails on it.
  std::optional<std::string> feedURLStringForUpdater() override;
  void didFinishLoadingAppcast(const SoftwareUpdateAppcast& appcast) override;
  void didFindValidUpdate(const SoftwareUpdateItem& item) override;
  void didNotFindUpdate(const std::string& error) override;
  void didAbortWithError(const std::string& error) override;
  void didFinishUpdateCycle(const std::optional<std::string>& error) override;
  void willScheduleUpdateCheckAfterDelay(double seconds) override;
  void willNotScheduleUpdateCheck() override;

  // "CorvaneTV 1.2 (1.2)  |  Debian GNU/Linux 12 (bookworm)  |  update version = 1.3 (1.3)"
  static std::string updateLine(const SoftwareUpdateItem& item);

 private:
  Observable<bool>& isUpdateAvailable_;
};

}  // namespace crvn

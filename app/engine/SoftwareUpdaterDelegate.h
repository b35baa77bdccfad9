#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crvn {

// One entry of an appcast: a version the feed offers.
struct SoftwareUpdateItem {
  std::string versionString;         // "sparkle:version" (the short version when it has none)
  std::string displayVersionString;  // "sparkle:shortVersionString" (the version when it has none)
};

// The feed's document, read as far as the update check needs it.
struct SoftwareUpdateAppcast {
  std::vector<SoftwareUpdateItem> items;
};

// What the update check asks its delegate and tells it, in the order of one
// update cycle. The feed question comes on the check's own thread and may
// block it; every other call comes on the main queue.
class SoftwareUpdaterDelegate {
 public:
  virtual ~SoftwareUpdaterDelegate() = default;

  // The appcast's address; none when no feed is set (nothing is sent then).
  virtual std::optional<std::string> feedURLStringForUpdater() = 0;
  virtual void didFinishLoadingAppcast(const SoftwareUpdateAppcast& appcast) = 0;
  virtual void didFindValidUpdate(const SoftwareUpdateItem& item) = 0;
  // Why no update was found (the newest offered version is not newer than ours).
  virtual void didNotFindUpdate(const std::string& error) = 0;
  // The feed could not be read or is no appcast.
  virtual void didAbortWithError(const std::string& error) = 0;
  // Every cycle that read a feed ends here, with its error when it failed.
  virtual void didFinishUpdateCycle(const std::optional<std::string>& error) = 0;
  virtual void willScheduleUpdateCheckAfterDelay(double seconds) = 0;
  virtual void willNotScheduleUpdateCheck() = 0;
};

}  // namespace crvn

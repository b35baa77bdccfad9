#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace crvn {

// The update check: reads the appcast at the configured feed (https only) and
// tells whether it offers a newer version than ours. It never downloads or
// installs anything; with no feed configured it sends nothing.
class SoftwareUpdater {
 public:
  static constexpr const char* kClassName = "SoftwareUpdater";
  using Completion = std::function<void(bool updateAvailable)>;

  static SoftwareUpdater& sharedUpdater();

  // Automatic checks: one now, then one a day (on the current clock).
  void setAutomaticallyChecksForUpdates(bool on, Completion onResult);
  bool automaticallyChecksForUpdates() const { return automatic_.isRunning(); }
  bool sendsSystemProfile() const { return false; }

  // One check; the completion runs on the main queue.
  void checkForUpdates(Completion completion);

  // The newest version an appcast offers (its items' "sparkle:version" or
  // "sparkle:shortVersionString"), none when it offers none or is no XML.
  static std::optional<std::string> newestVersionInAppcast(const std::string& xml);
  // Dotted versions compared number by number ("1.10" > "1.9").
  static bool isNewer(const std::string& candidate, const std::string& current);

 private:
  SoftwareUpdater() = default;
  RepeatingTimer automatic_;
};

}  // namespace crvn

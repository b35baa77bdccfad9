#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/engine/SoftwareUpdaterDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/SerialQueue.h"

namespace crvn {

// How one update check ended.
struct SoftwareUpdateCheckResult {
  enum class Outcome {
    feedOff,          // no feed is set: nothing was sent
    failed,           // the feed could not be read or is no appcast
    upToDate,         // no offered version is newer than ours
    updateAvailable,  // the feed offers a newer version
  };
  Outcome outcome = Outcome::feedOff;
  std::string version{};  // updateAvailable: the offered version; upToDate: ours
  std::string error{};    // failed: what went wrong
};

// The update check: asks its delegate for the appcast's address, reads the
// appcast and tells whether it offers a newer version than ours, reporting
// each step to the delegate. It never downloads or installs anything.
class SoftwareUpdater {
 public:
  static constexpr const char* kClassName = "SoftwareUpdater";
  static constexpr std::chrono::hours kCheckInterval{24};
  static constexpr size_t kMaxAppcastBytes = 1024 * 1024;
  using Completion = std::function<void(SoftwareUpdateCheckResult result)>;

  static SoftwareUpdater& sharedUpdater();

  // Held weakly; none means no feed.
  void setDelegate(std::weak_ptr<SoftwareUpdaterDelegate> delegate);

  // Automatic checks: one now, then one every kCheckInterval (on the current
  // clock); their outcome reaches only the delegate. Main queue.
  void setAutomaticallyChecksForUpdates(bool on);
  bool automaticallyChecksForUpdates() const { return automatic_.isRunning(); }
  bool sendsSystemProfile() const { return false; }

  // One check, off the caller's thread; the completion runs on the main queue.
  void checkForUpdates(Completion completion);

  // The appcast in an RSS document; none when the text is no such document.
  static std::optional<SoftwareUpdateAppcast> appcastFromXML(const std::string& xml);
  // The entry with the highest version; none for an empty appcast.
  static std::optional<SoftwareUpdateItem> newestItem(const SoftwareUpdateAppcast& appcast);
  // Dotted versions compared number by number ("1.10" > "1.9").
  static bool isNewer(const std::string& candidate, const std::string& current);

 private:
  SoftwareUpdater() = default;
  std::shared_ptr<SoftwareUpdaterDelegate> delegate() const;
  void runCheck(Completion completion);
  void scheduleNextCheck();

  mutable std::mutex mutex_;  // delegate_ and queue_
  std::weak_ptr<SoftwareUpdaterDelegate> delegate_;
  std::shared_ptr<SerialQueue> queue_;
  RepeatingTimer automatic_;
};

}  // namespace crvn

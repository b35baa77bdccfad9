#include "app/engine/UpdaterDelegate.h"

#include "app/engine/AppDelegate.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

constexpr char kFeedOperation[] = "-[UpdaterDelegate feedURLStringForUpdater:]";

// The feed's host and path: the setting without its scheme.
std::string hostAndPath(std::string feed) {
  for (const char* scheme : {"https://", "http://"})
    if (feed.rfind(scheme, 0) == 0) return feed.substr(std::char_traits<char>::length(scheme));
  return feed;
}

bool isReadable(const std::string& url) {
  return HttpClient::perform({.url = url,
                              .timeout = std::chrono::seconds(30),
                              .maxResponseBytes = UpdaterDelegate::kMaxProbeBytes,
                              .caFile = CRVNSettings::trustedCAFile()})
      .ok();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<std::string> UpdaterDelegate::feedURLStringForUpdater() {
  const std::string setting = CRVNSettings::updateFeedURL();
  if (setting.empty()) return std::nullopt;
  const std::string https = "https://" + hostAndPath(setting);
  if (isReadable(https))
    CRVNLog(this, "Verified HTTPS app cast URL: " + quoted(https));
  else
    CRVNLog(this, "WARNING:  Cannot retrieve the app cast file with HTTPS: " + quoted(https));
  CRVNLog(this, "Set the app cast URL: " + quoted(https));
  CRVNLog(this, format("%s returns the app cast URL", kFeedOperation));
  return https;
}

std::string UpdaterDelegate::updateLine(const SoftwareUpdateItem& item) {
  const std::string version = CRVNVersionInfo::revision().value_or("0");
  std::string line = AppDelegate::applicationName() + format(" %s (%s)", version.c_str(), version.c_str());
  const std::string system = AppDelegate::operatingSystemVersion();
  if (!system.empty()) line += "  |  " + system;
  return line + format("  |  update version = %s (%s)", item.displayVersionString.c_str(),
                       item.versionString.c_str());
}

void UpdaterDelegate::didFinishLoadingAppcast(const SoftwareUpdateAppcast& appcast) {
  std::string versions;
  for (const SoftwareUpdateItem& item : appcast.items)
    versions += (versions.empty() ? "" : ", ") + item.versionString;
  CRVNLog(this, format("-[UpdaterDelegate updater:didFinishLoadingAppcast:] appcast: %zu items (%s)",
                       appcast.items.size(), versions.c_str()));
}

void UpdaterDelegate::didFindValidUpdate(const SoftwareUpdateItem& item) {
  CRVNLog(this, "-[UpdaterDelegate updater:didFindValidUpdate:] " + updateLine(item));
  isUpdateAvailable_.set(true);
}

void UpdaterDelegate::didNotFindUpdate(const std::string& error) {
  CRVNLog(this, "-[UpdaterDelegate updaterDidNotFindUpdate:error:] error: " + error);
}

void UpdaterDelegate::didAbortWithError(const std::string& error) {
  CRVNLog(this, "-[UpdaterDelegate updater:didAbortWithError:] error: " + error);
}

void UpdaterDelegate::didFinishUpdateCycle(const std::optional<std::string>& error) {
  CRVNLog(this, "-[UpdaterDelegate updater:didFinishUpdateCycleForUpdateCheck:error:] error: " +
                    error.value_or("(null)"));
}

void UpdaterDelegate::willScheduleUpdateCheckAfterDelay(double seconds) {
  CRVNLog(this, format("-[UpdaterDelegate updater:willScheduleUpdateCheckAfterDelay:] delay: %.2f", seconds));
}

void UpdaterDelegate::willNotScheduleUpdateCheck() {
  CRVNLog(this, "-[UpdaterDelegate updaterWillNotScheduleUpdateCheck:]");
}

}  // namespace crvn

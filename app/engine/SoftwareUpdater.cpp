#include "app/engine/SoftwareUpdater.h"

#include <pugixml.hpp>

#include <sstream>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNVersionInfo.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
std::vector<long> versionNumbers(const std::string& version) {
  std::vector<long> numbers;
  std::istringstream in(version);
  for (std::string part; std::getline(in, part, '.');) numbers.push_back(std::strtol(part.c_str(), nullptr, 10));
  return numbers;
}
}  // namespace

SoftwareUpdater& SoftwareUpdater::sharedUpdater() {
  static auto* updater = new SoftwareUpdater();
  return *updater;
}

void SoftwareUpdater::setDelegate(std::weak_ptr<SoftwareUpdaterDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<SoftwareUpdaterDelegate> SoftwareUpdater::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

bool SoftwareUpdater::isNewer(const std::string& candidate, const std::string& current) {
  auto a = versionNumbers(candidate), b = versionNumbers(current);
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  return a > b;
}

std::optional<SoftwareUpdateAppcast> SoftwareUpdater::appcastFromXML(const std::string& xml) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  const pugi::xml_node channel = document.child("rss").child("channel");
  if (!channel) return std::nullopt;
  SoftwareUpdateAppcast appcast;
  for (pugi::xml_node item : channel.children("item")) {
    const pugi::xml_node enclosure = item.child("enclosure");
    std::string version = enclosure.attribute("sparkle:version").as_string();
    if (version.empty()) version = item.child_value("sparkle:version");
    std::string display = enclosure.attribute("sparkle:shortVersionString").as_string();
    if (display.empty()) display = item.child_value("sparkle:shortVersionString");
    if (version.empty()) version = display;
    if (version.empty()) continue;
    appcast.items.push_back(
        {.versionString = version, .displayVersionString = display.empty() ? version : display});
  }
  return appcast;
}

std::optional<SoftwareUpdateItem> SoftwareUpdater::newestItem(const SoftwareUpdateAppcast& appcast) {
  std::optional<SoftwareUpdateItem> newest;
  for (const SoftwareUpdateItem& item : appcast.items)
    if (!newest || isNewer(item.versionString, newest->versionString)) newest = item;
  return newest;
}

void SoftwareUpdater::checkForUpdates(Completion completion) {
  std::shared_ptr<SerialQueue> queue;
  {
    std::lock_guard lock(mutex_);
    if (!queue_) queue_ = SerialQueue::create("SoftwareUpdaterQueue");
    queue = queue_;
  }
  // The delegate's feed question may download the appcast: it is asked here.
  queue->async([this, completion = std::move(completion)] { runCheck(completion); });
}

void SoftwareUpdater::runCheck(Completion completion) {
  const auto finish = [completion](SoftwareUpdateCheckResult result) {
    mainQueue().async([completion, result = std::move(result)] {
      if (completion) completion(result);
    });
  };
  const auto feedDelegate = delegate();
  const std::optional<std::string> feed =
      feedDelegate ? feedDelegate->feedURLStringForUpdater() : std::nullopt;
  if (!feed) {
    CRVNLog(this, "No update feed is set: nothing is checked");
    finish({.outcome = SoftwareUpdateCheckResult::Outcome::feedOff});
    return;
  }
  const HttpResponse response = HttpClient::perform({.url = *feed,
                                                     .timeout = std::chrono::seconds(30),
                                                     .maxResponseBytes = kMaxAppcastBytes,
                                                     .caFile = CRVNSettings::trustedCAFile()});
  mainQueue().async([this, response, finish] {
    const auto delegate = this->delegate();
    std::string error;
    std::optional<SoftwareUpdateAppcast> appcast;
    if (!response.transportOk())
      error = response.error;
    else if (!response.ok())
      error = format("HTTP status %d", response.status);
    else if (!(appcast = appcastFromXML(response.body)))
      error = "the feed is no appcast";
    if (!appcast) {
      CRVNLog(this, format("Update check failed: %s", error.c_str()));
      if (delegate) {
        delegate->didAbortWithError(error);
        delegate->didFinishUpdateCycle(error);
      }
      finish({.outcome = SoftwareUpdateCheckResult::Outcome::failed, .error = error});
      return;
    }
    if (delegate) delegate->didFinishLoadingAppcast(*appcast);
    const std::string current = CRVNVersionInfo::revision().value_or("0");
    const auto newest = newestItem(*appcast);
    if (newest && isNewer(newest->versionString, current)) {
      if (delegate) {
        delegate->didFindValidUpdate(*newest);
        delegate->didFinishUpdateCycle(std::nullopt);
      }
      finish({.outcome = SoftwareUpdateCheckResult::Outcome::updateAvailable,
              .version = newest->displayVersionString});
      return;
    }
    if (delegate) {
      delegate->didNotFindUpdate(format("%s is the newest version available", current.c_str()));
      delegate->didFinishUpdateCycle(std::nullopt);
    }
    finish({.outcome = SoftwareUpdateCheckResult::Outcome::upToDate, .version = current});
  });
}

void SoftwareUpdater::scheduleNextCheck() {
  if (auto delegate = this->delegate())
    delegate->willScheduleUpdateCheckAfterDelay(double(std::chrono::seconds(kCheckInterval).count()));
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on) {
  automatic_.stop();
  if (!on) {
    if (auto delegate = this->delegate()) delegate->willNotScheduleUpdateCheck();
    return;
  }
  checkForUpdates(nullptr);
  scheduleNextCheck();
  automatic_.start(mainQueuePtr(), kCheckInterval, [this] {
    checkForUpdates(nullptr);
    scheduleNextCheck();
  });
}

}  // namespace crvn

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

bool SoftwareUpdater::isNewer(const std::string& candidate, const std::string& current) {
  auto a = versionNumbers(candidate), b = versionNumbers(current);
  a.resize(std::max(a.size(), b.size()));
  b.resize(a.size());
  return a > b;
}

std::optional<std::string> SoftwareUpdater::newestVersionInAppcast(const std::string& xml) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  std::optional<std::string> newest;
  for (auto item : document.select_nodes("/rss/channel/item")) {
    auto enclosure = item.node().child("enclosure");
    std::string version = enclosure.attribute("sparkle:version").as_string();
    if (version.empty()) version = enclosure.attribute("sparkle:shortVersionString").as_string();
    if (version.empty()) version = item.node().child_value("sparkle:version");
    if (!version.empty() && (!newest || isNewer(version, *newest))) newest = version;
  }
  return newest;
}

void SoftwareUpdater::checkForUpdates(Completion completion) {
  const std::string feed = CRVNSettings::updateFeedURL();
  auto finish = [completion](bool available) {
    mainQueue().async([completion, available] {
      if (completion) completion(available);
    });
  };
  if (feed.rfind("https://", 0) != 0) {
    finish(false);  // no feed configured (or not a secure one): nothing is sent
    return;
  }
  HttpRequest request;
  request.url = feed;
  request.caFile = CRVNSettings::trustedCAFile();
  request.maxResponseBytes = 1024 * 1024;
  request.timeout = std::chrono::seconds(30);
  HttpClient::performAsync(std::move(request), [this, finish](HttpResponse response) {
    if (!response.ok()) {
      CRVNLog(this, format("Update check failed: %s", response.transportOk() ? format("HTTP %d", response.status).c_str()
                                                                             : response.error.c_str()));
      finish(false);
      return;
    }
    const std::string current = CRVNVersionInfo::revision().value_or("0");
    auto newest = newestVersionInAppcast(response.body);
    finish(newest && isNewer(*newest, current));
  });
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool on, Completion onResult) {
  automatic_.stop();
  if (!on) return;
  checkForUpdates(onResult);
  automatic_.start(mainQueuePtr(), std::chrono::hours(24), [this, onResult] { checkForUpdates(onResult); });
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastRegistrations.h"

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

namespace crvn {

namespace {

std::string hostOf(const std::shared_ptr<ChromecastDevice>& device) { return device->host().value_or(""); }

}  // namespace

ChromecastRegistrations::Claim ChromecastRegistrations::claim(
    const std::shared_ptr<ChromecastDevice>& device) {
  const auto uuid = device ? device->uuid() : std::nullopt;
  if (!uuid) return {.listed = true, .repeated = nullptr};
  Entry& entry = entries_[*uuid];
  std::erase(vacant_, *uuid);
  const std::string host = hostOf(device);
  if (entry.home.empty()) entry.home = host;
  AtHost& here = entry.hosts[host];
  if (!here.holder || here.holder == device) {
    here.holder = device;
    std::erase(here.waiting, device);
    Claim result{.listed = true, .repeated = nullptr};
    if (host == entry.home) return result;
    for (const auto& [otherHost, at] : entry.hosts)
      if (otherHost != host && at.holder) {
        result.repeated = at.holder;
        break;
      }
    return result;
  }
  if (std::find(here.waiting.begin(), here.waiting.end(), device) == here.waiting.end())
    here.waiting.push_back(device);
  return {.listed = false, .repeated = here.holder};
}

std::vector<ChromecastRegistrations::Departure> ChromecastRegistrations::leave(
    const std::vector<std::shared_ptr<ChromecastDevice>>& devices) {
  const auto leaving = [&](const std::shared_ptr<ChromecastDevice>& device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  };
  std::vector<Departure> departures;
  std::vector<std::string> vacated;
  for (auto& [uuid, entry] : entries_) {
    if (entry.hosts.empty()) continue;  // vacant already
    for (auto here = entry.hosts.begin(); here != entry.hosts.end();) {
      AtHost& at = here->second;
      std::erase_if(at.waiting, leaving);
      if (at.holder && leaving(at.holder)) {
        at.holder.reset();
        if (!at.waiting.empty()) {
          at.holder = at.waiting.front();
          at.waiting.erase(at.waiting.begin());
        }
        departures.push_back({uuid, here->first, at.holder});
      }
      here = at.holder ? std::next(here) : entry.hosts.erase(here);
    }
    if (entry.hosts.empty()) vacated.push_back(uuid);
  }
  for (const auto& uuid : vacated) vacate(uuid);
  return departures;
}

void ChromecastRegistrations::keepHomeOf(std::optional<std::string> uuid) {
  if (uuid == kept_) return;
  const auto released = std::exchange(kept_, std::move(uuid));
  if (kept_) std::erase(vacant_, *kept_);
  if (!released) return;
  const auto entry = entries_.find(*released);
  if (entry != entries_.end() && entry->second.hosts.empty()) vacate(*released);
}

void ChromecastRegistrations::vacate(const std::string& uuid) {
  if (uuid == kept_) return;
  vacant_.push_back(uuid);
  while (vacant_.size() > kMaxVacantHomes) {
    entries_.erase(vacant_.front());
    vacant_.pop_front();
  }
}

std::shared_ptr<ChromecastDevice> ChromecastRegistrations::holder(const std::string& uuid,
                                                                  const std::string& host) const {
  const auto found = entries_.find(uuid);
  if (found == entries_.end()) return nullptr;
  const auto here = found->second.hosts.find(host);
  return here == found->second.hosts.end() ? nullptr : here->second.holder;
}

std::optional<std::string> ChromecastRegistrations::home(const std::string& uuid) const {
  const auto found = entries_.find(uuid);
  if (found == entries_.end()) return std::nullopt;
  return found->second.home;
}

}  // namespace crvn

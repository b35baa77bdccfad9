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
  if (!uuid) return {.listed = true, .displaced = nullptr};
  Entry& entry = entries_[*uuid];
  std::erase(vacant_, *uuid);
  if (entry.home.empty()) entry.home = hostOf(device);
  if (!entry.holder || entry.holder == device) {
    entry.holder = device;
    std::erase(entry.waiting, device);
    return {.listed = true, .displaced = nullptr};
  }
  const std::string host = hostOf(device);
  if (host == entry.home && hostOf(entry.holder) != entry.home) {
    // The receiver answers at its home again: the other host's device waits again, first in line.
    Claim result{.listed = true, .displaced = entry.holder};
    std::erase(entry.waiting, device);
    entry.waiting.insert(entry.waiting.begin(), entry.holder);
    entry.holder = device;
    return result;
  }
  if (std::find(entry.waiting.begin(), entry.waiting.end(), device) == entry.waiting.end())
    entry.waiting.push_back(device);
  return {};
}

std::vector<ChromecastRegistrations::Departure> ChromecastRegistrations::leave(
    const std::vector<std::shared_ptr<ChromecastDevice>>& devices) {
  const auto leaving = [&](const std::shared_ptr<ChromecastDevice>& device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  };
  std::vector<Departure> departures;
  std::vector<std::string> vacated;
  for (auto& [uuid, entry] : entries_) {
    std::erase_if(entry.waiting, leaving);
    if (!entry.holder || !leaving(entry.holder)) continue;
    const std::string host = hostOf(entry.holder);
    entry.holder.reset();
    if (!entry.waiting.empty()) {
      entry.holder = entry.waiting.front();
      entry.waiting.erase(entry.waiting.begin());
    } else {
      vacated.push_back(uuid);
    }
    departures.push_back({uuid, host, entry.holder});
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
  if (entry != entries_.end() && !entry->second.holder) vacate(*released);
}

void ChromecastRegistrations::vacate(const std::string& uuid) {
  if (uuid == kept_) return;
  vacant_.push_back(uuid);
  while (vacant_.size() > kMaxVacantHomes) {
    entries_.erase(vacant_.front());
    vacant_.pop_front();
  }
}

std::shared_ptr<ChromecastDevice> ChromecastRegistrations::holder(const std::string& uuid) const {
  const auto found = entries_.find(uuid);
  return found == entries_.end() ? nullptr : found->second.holder;
}

std::optional<std::string> ChromecastRegistrations::home(const std::string& uuid) const {
  const auto found = entries_.find(uuid);
  if (found == entries_.end()) return std::nullopt;
  return found->second.home;
}

}  // namespace crvn

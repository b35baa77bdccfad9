#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastRegistrations.h"

#include <algorithm>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"

namespace crvn {

bool ChromecastRegistrations::claim(const std::shared_ptr<ChromecastDevice>& device) {
  const auto uuid = device ? device->uuid() : std::nullopt;
  if (!uuid) return true;
  Claim& claim = claims_[*uuid];
  if (!claim.holder || claim.holder == device) {
    claim.holder = device;
    return true;
  }
  if (std::find(claim.waiting.begin(), claim.waiting.end(), device) == claim.waiting.end())
    claim.waiting.push_back(device);
  return false;
}

std::vector<ChromecastRegistrations::Departure> ChromecastRegistrations::leave(
    const std::vector<std::shared_ptr<ChromecastDevice>>& devices) {
  const auto leaving = [&](const std::shared_ptr<ChromecastDevice>& device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  };
  std::vector<Departure> departures;
  for (auto entry = claims_.begin(); entry != claims_.end();) {
    Claim& claim = entry->second;
    std::erase_if(claim.waiting, leaving);
    if (!leaving(claim.holder)) {
      ++entry;
      continue;
    }
    const std::string host = claim.holder->host().value_or("");
    if (claim.waiting.empty()) {
      departures.push_back({entry->first, host, nullptr});
      entry = claims_.erase(entry);
      continue;
    }
    claim.holder = claim.waiting.front();
    claim.waiting.erase(claim.waiting.begin());
    departures.push_back({entry->first, host, claim.holder});
    ++entry;
  }
  return departures;
}

std::shared_ptr<ChromecastDevice> ChromecastRegistrations::holder(const std::string& uuid) const {
  const auto found = claims_.find(uuid);
  return found == claims_.end() ? nullptr : found->second.holder;
}

}  // namespace crvn

#include "corvanetvsdk/CRVNModel/TargetDeviceChoice.h"

#include <algorithm>

namespace crvn {

void TargetDeviceChoice::choose(const Device& device) {
  if (!device) {
    chosen_.reset();
    return;
  }
  chosen_ = Record{device->uuid().value_or(""), device->friendlyName(), device->host()};
}

TargetDeviceChoice TargetDeviceChoice::of(const Device& device) {
  TargetDeviceChoice record;
  record.choose(device);
  return record;
}

TargetDeviceChoice::Device TargetDeviceChoice::findIn(const DeviceList& devices) const {
  const auto found =
      std::find_if(devices.begin(), devices.end(), [this](const Device& device) { return isChosen(device); });
  return found == devices.end() ? nullptr : *found;
}

std::string TargetDeviceChoice::friendlyName() const {
  return chosen_ ? chosen_->friendlyName.value_or("") : std::string();
}

std::string TargetDeviceChoice::host() const { return chosen_ ? chosen_->host.value_or("") : std::string(); }

bool TargetDeviceChoice::isChosen(const Device& device) const {
  if (!chosen_ || !device || device->host() != chosen_->host) return false;
  if (!chosen_->uuid.empty()) return device->uuid().value_or("") == chosen_->uuid;
  return device->friendlyName() == chosen_->friendlyName;
}

}  // namespace crvn

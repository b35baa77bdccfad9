#include "app/ui/TargetDeviceChoice.h"

#include <algorithm>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

namespace {

std::string nameOf(const TargetDeviceChoice::Device& device) { return device->friendlyName().value_or(""); }

}  // namespace

void TargetDeviceChoice::currentDeviceChanged() {
  if (!devices_) return;
  if (const Device current = devices_->currentDevice()) {
    chosen_ = current;
    toldAway_ = false;
    return;
  }
  if (!chosen_ || toldAway_) return;
  toldAway_ = true;
  CRVNLog(this, "The chosen TV \"" + nameOf(chosen_) +
                    "\" is gone: no TV is chosen until it is back or the user picks another");
}

TargetDeviceChoice::Device TargetDeviceChoice::supportedDevicesChanged() {
  if (!devices_) return nullptr;
  currentDeviceChanged();
  if (devices_->currentDevice()) return nullptr;
  const auto devices = devices_->supportedDevices();
  if (devices.empty()) return nullptr;
  Device choice;
  if (!chosen_) {
    choice = devices.front();
    CRVNLog(this, "No TV was chosen yet: the first one listed, \"" + nameOf(choice) + "\", is chosen");
  } else {
    const auto back =
        std::find_if(devices.begin(), devices.end(), [this](const Device& d) { return isChosen(d); });
    if (back == devices.end()) return nullptr;
    choice = *back;
    CRVNLog(this, "The chosen TV \"" + nameOf(choice) + "\" is back: it is the TV again");
  }
  devices_->setCurrentDevice(choice);
  currentDeviceChanged();
  return choice;
}

bool TargetDeviceChoice::hasTVs() const {
  return devices_ && (devices_->currentDevice() || !devices_->supportedDevices().empty());
}

bool TargetDeviceChoice::isChosen(const Device& device) const {
  if (!device) return false;
  const std::string uuid = chosen_->uuid().value_or("");
  if (!uuid.empty()) return device->uuid().value_or("") == uuid;
  return device->friendlyName() == chosen_->friendlyName() && device->host() == chosen_->host();
}

}  // namespace crvn

#include "app/ui/TargetDeviceChoice.h"

#include <algorithm>
#include <string>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

namespace {

std::string nameOf(const TargetDeviceChoice::Device& device) { return device->friendlyName().value_or(""); }

}  // namespace

TargetDeviceChoice::TargetDeviceChoice(std::shared_ptr<DeviceSelectionControl> devices)
    : devices_(std::move(devices)) {
  if (!devices_) return;
  chosen_ = devices_->currentDevice();
  devices_->currentDeviceObservable().observe(
      this, [this](const Device&, const Device& current) { currentDeviceChanged(current); });
}

TargetDeviceChoice::~TargetDeviceChoice() {
  if (devices_) devices_->currentDeviceObservable().removeObserver(this);
}

void TargetDeviceChoice::currentDeviceChanged(const Device& current) {
  std::scoped_lock lock(mutex_);
  if (current) {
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
  if (!devices_ || devices_->currentDevice()) return nullptr;
  const auto devices = devices_->supportedDevices();
  if (devices.empty()) return nullptr;
  Device choice;
  {
    std::scoped_lock lock(mutex_);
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
  }
  devices_->setCurrentDevice(choice);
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

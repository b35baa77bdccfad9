#include "app/ui/FirstTVChoice.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"

namespace crvn {

FirstTVChoice::Device FirstTVChoice::supportedDevicesChanged() {
  if (!devices_ || devices_->currentDevice() || devices_->hasChosenDevice()) return nullptr;
  const auto devices = devices_->supportedDevices();
  if (devices.empty()) return nullptr;
  const Device first = devices.front();
  CRVNLog(this, "No TV was chosen yet: the first one listed, \"" + first->friendlyName().value_or("") +
                    "\", is chosen");
  devices_->setCurrentDevice(first);
  return first;
}

bool FirstTVChoice::hasTVs() const {
  return devices_ && (devices_->currentDevice() || !devices_->supportedDevices().empty());
}

}  // namespace crvn

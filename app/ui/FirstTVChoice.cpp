#include "app/ui/FirstTVChoice.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

FirstTVChoice::Device FirstTVChoice::supportedDevicesChanged() {
  if (!devices_ || devices_->currentDevice() || devices_->hasChosenDevice()) return nullptr;
  // The TVs the menu lists: a device with no name to show has no entry.
  Device only;
  for (const Device& device : devices_->supportedDevices()) {
    if (shownText(device->friendlyName().value_or("")).empty()) continue;
    if (only) return nullptr;  // several: the user chooses
    only = device;
  }
  if (!only) return nullptr;
  CRVNLog(this, "No TV was chosen yet: the one TV listed, \"" + only->friendlyName().value_or("") +
                    "\", is chosen");
  devices_->setCurrentDevice(only);
  return only;
}

bool FirstTVChoice::hasTVs() const {
  return devices_ && (devices_->currentDevice() || !devices_->supportedDevices().empty());
}

}  // namespace crvn

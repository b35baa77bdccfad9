#include "app/ui/FirstTVChoice.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

FirstTVChoice::Device FirstTVChoice::searchDidSettle() {
  if (!devices_ || devices_->currentDevice() || devices_->hasChosenDevice()) return nullptr;
  // The TVs the menu lists: a device with no name to show has no entry.
  Device only;
  size_t listed = 0;
  for (const Device& device : devices_->supportedDevices()) {
    if (shownText(device->friendlyName().value_or("")).empty()) continue;
    ++listed;
    only = device;
  }
  if (listed != 1) {
    CRVNLog(this, format("The search for TVs has settled with %zu TVs listed and none chosen yet: the user "
                         "chooses",
                         listed));
    return nullptr;
  }
  CRVNLog(this, "The search for TVs has settled with one TV listed and none chosen yet: \"" +
                    only->friendlyName().value_or("") + "\" is chosen");
  devices_->setCurrentDevice(only);
  return only;
}

bool FirstTVChoice::hasTVs() const {
  return devices_ && (devices_->currentDevice() || !devices_->supportedDevices().empty());
}

}  // namespace crvn

#pragma once

#include <QString>
#include <unordered_map>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The titles of a device menu's entries. A device shows its name as the
// windows show names; every device whose name reads like another's in the
// same menu (compared as a person reads them, nameAsRead) is told apart by a
// tail, whichever came first: its kind when the two are a Cast receiver and
// a DLNA renderer, else the end of its uuid. So the titles do not depend on
// the order of the devices, and a look-alike never gets a TV's plain name.
class DeviceMenuTitles {
 public:
  static constexpr const char* kClassName = "DeviceMenuTitles";
  using Device = DeviceSelectionControl::Device;
  using DeviceList = DeviceSelectionControl::DeviceList;

  // The titles of the devices of one menu; each tail given is logged.
  explicit DeviceMenuTitles(const DeviceList& devices);

  // The device's title; empty when it has no name to show (it gets no entry).
  QString titleOf(const Device& device) const;

  // The device's name with a tail that tells it from the other device (its
  // kind, when theirs differ as above), or from any device (the last four
  // characters of its uuid, or the whole of a shorter one).
  static QString displayNameForDevice(const Device& device, const Device& differentFromDevice);

 private:
  std::unordered_map<const CRVNRendererDevice*, QString> titles_;
};

}  // namespace crvn

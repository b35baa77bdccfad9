#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace crvn {

// What an alert of the device layer is about, as data beside its words: the
// host tells the loss of a device from other alerts, and which device it
// was, without reading the texts, which name the device for the user.
struct CRVNAlertSubject {
  // stopOwed: what played on the device could not be stopped, and will be
  // once the device is reached again (then it answers again).
  enum class Kind : int32_t { general = 0, deviceLost = 1, stopOwed = 2 };

  Kind kind = Kind::general;
  // The uuid of the device the alert is about; empty when it is about none
  // or the device has none.
  std::string deviceUUID;
  // Its friendly name and host as the device lists hold them, which tell
  // the device when it has no uuid; empty when not known.
  std::string deviceName;
  std::string deviceHost;

  static CRVNAlertSubject lostDevice(std::string uuid, std::string name = {}, std::string host = {}) {
    return {Kind::deviceLost, std::move(uuid), std::move(name), std::move(host)};
  }
};

}  // namespace crvn

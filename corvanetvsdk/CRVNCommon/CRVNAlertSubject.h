#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace crvn {

// What an alert of the device layer is about, as data beside its words: the
// host tells the loss of a device from other alerts, and which device it
// was, without reading the texts, which name the device for the user.
struct CRVNAlertSubject {
  enum class Kind : int32_t { general = 0, deviceLost = 1 };

  Kind kind = Kind::general;
  // The uuid of the device the alert is about; empty when it is about none
  // or the device has none.
  std::string deviceUUID;

  static CRVNAlertSubject lostDevice(std::string uuid) { return {Kind::deviceLost, std::move(uuid)}; }
};

}  // namespace crvn

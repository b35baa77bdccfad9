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

  // The one rule by which the engine and the window tell whether the alert
  // is about the device of that uuid, name and host. Any host can repeat a
  // TV's uuid and name, and the lists show each at its own address: a uuid
  // or a name at two hosts is two devices. So the hosts must match when both
  // sides name one; when either side names none (the words of a TV whose
  // address was not known), the uuid alone decides, or the name when either
  // side has no uuid. Without a name on either side, only two alerts about
  // no device at all are about the same one.
  bool isAbout(const std::string& uuid, const std::string& name, const std::string& host) const {
    if (!deviceHost.empty() && !host.empty() && deviceHost != host) return false;
    if (!deviceUUID.empty() && !uuid.empty()) return deviceUUID == uuid;
    if (deviceName.empty() || name.empty()) return deviceName.empty() && name.empty() && deviceUUID == uuid;
    return deviceName == name;
  }
  bool isAbout(const CRVNAlertSubject& other) const {
    return isAbout(other.deviceUUID, other.deviceName, other.deviceHost);
  }

  static CRVNAlertSubject lostDevice(std::string uuid, std::string name = {}, std::string host = {}) {
    return {Kind::deviceLost, std::move(uuid), std::move(name), std::move(host)};
  }
};

}  // namespace crvn

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// The TV the user chose, as the record they picked: its uuid at its host, or,
// for a TV without uuid, its friendly name at its host. It is that TV again
// only when the same record is listed again. A TV's uuid is in its
// announcement, which any host of the network can repeat: a record of that
// uuid from another host is another TV, which the user may pick, but which is
// never chosen for them. The application owns the choice; the device layer
// holds the copy it is given, to follow the same record. Not locked: its
// owner guards it.
class TargetDeviceChoice {
 public:
  using Device = std::shared_ptr<CRVNRendererDevice>;
  using DeviceList = std::vector<Device>;

  // The user picked the device; none: no TV is chosen.
  void choose(const Device& device);
  // The device's own record, to find it again among others.
  static TargetDeviceChoice of(const Device& device);
  bool hasChoice() const { return chosen_.has_value(); }
  // Whether the device is the chosen record.
  bool isChosen(const Device& device) const;
  // The first of the devices that is the chosen record, or none.
  Device findIn(const DeviceList& devices) const;
  // The chosen TV's friendly name and host, for the log.
  std::string friendlyName() const;
  std::string host() const;

 private:
  struct Record {
    std::string uuid;
    std::optional<std::string> friendlyName;
    std::optional<std::string> host;
  };
  std::optional<Record> chosen_;
};

}  // namespace crvn

#pragma once

#include <memory>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The TV the user chose, kept while it is away. No TV becomes current
// without the user's pick, except the first one listed when none was ever
// chosen. When the chosen TV leaves the list, no TV is current until it is
// listed again (by its uuid, or by its friendly name and host when it has
// none), which makes it current again, or until the user picks another.
// Main queue only.
class TargetDeviceChoice {
 public:
  static constexpr const char* kClassName = "TargetDeviceChoice";
  using Device = DeviceSelectionControl::Device;

  explicit TargetDeviceChoice(std::shared_ptr<DeviceSelectionControl> devices)
      : devices_(std::move(devices)) {}

  // The current device has changed: a device made current is the choice.
  void currentDeviceChanged();
  // The supported devices have changed: makes the chosen device current when
  // it is listed again, or the first device when none was ever chosen.
  // Answers the device it made current, or none.
  Device supportedDevicesChanged();
  // A TV is current, or listed to be picked.
  bool hasTVs() const;

 private:
  bool isChosen(const Device& device) const;

  const std::shared_ptr<DeviceSelectionControl> devices_;
  Device chosen_;
  bool toldAway_ = false;
};

}  // namespace crvn

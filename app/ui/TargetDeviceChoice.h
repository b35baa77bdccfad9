#pragma once

#include <memory>
#include <mutex>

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

  // Follows the current device of the device selection from now on.
  explicit TargetDeviceChoice(std::shared_ptr<DeviceSelectionControl> devices);
  ~TargetDeviceChoice();
  TargetDeviceChoice(const TargetDeviceChoice&) = delete;
  TargetDeviceChoice& operator=(const TargetDeviceChoice&) = delete;

  // The supported devices have changed: makes the chosen device current when
  // it is listed again, or the first device when none was ever chosen.
  // Answers the device it made current, or none.
  Device supportedDevicesChanged();
  // A TV is current, or listed to be picked.
  bool hasTVs() const;

 private:
  // A device made current is the choice, at once, so that a loss right after
  // a pick still keeps the picked one.
  void currentDeviceChanged(const Device& current);
  bool isChosen(const Device& device) const;

  const std::shared_ptr<DeviceSelectionControl> devices_;
  mutable std::mutex mutex_;  // the current device changes on its writer's thread
  Device chosen_;
  bool toldAway_ = false;
};

}  // namespace crvn

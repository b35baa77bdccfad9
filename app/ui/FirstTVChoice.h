#pragma once

#include <memory>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The popover's part in the choice of the TV, which the device selection
// keeps: while no TV was ever chosen, the first TV listed is chosen by
// itself; a chosen TV that is away is not replaced by another. Main queue.
class FirstTVChoice {
 public:
  static constexpr const char* kClassName = "FirstTVChoice";
  using Device = DeviceSelectionControl::Device;

  explicit FirstTVChoice(std::shared_ptr<DeviceSelectionControl> devices) : devices_(std::move(devices)) {}

  // The supported devices have changed: chooses the first one when no TV was
  // ever chosen. Answers the device it chose, or none.
  Device supportedDevicesChanged();
  // A TV is current, or listed to be picked.
  bool hasTVs() const;

 private:
  const std::shared_ptr<DeviceSelectionControl> devices_;
};

}  // namespace crvn

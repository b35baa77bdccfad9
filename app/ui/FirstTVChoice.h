#pragma once

#include <memory>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The popover's part in the choice of the TV, which the device selection
// keeps: while no TV was ever chosen, a TV is chosen by itself only when it
// is the one TV listed; with several listed, the user chooses (any of them
// may be a stranger's look-alike). A chosen TV that is away is not replaced
// by another. Main queue.
class FirstTVChoice {
 public:
  static constexpr const char* kClassName = "FirstTVChoice";
  using Device = DeviceSelectionControl::Device;

  explicit FirstTVChoice(std::shared_ptr<DeviceSelectionControl> devices) : devices_(std::move(devices)) {}

  // The supported devices have changed: chooses the one TV listed when no TV
  // was ever chosen. Answers the device it chose, or none.
  Device supportedDevicesChanged();
  // A TV is current, or listed to be picked.
  bool hasTVs() const;

 private:
  const std::shared_ptr<DeviceSelectionControl> devices_;
};

}  // namespace crvn

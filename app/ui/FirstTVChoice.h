#pragma once

#include <memory>

#include "app/engine/DeviceSelectionControl.h"

namespace crvn {

// The popover's part in the choice of the TV, which the device selection
// keeps: while no TV was ever chosen, a TV is chosen by itself only when a
// search for TVs has settled with it the one TV listed. While a search fills
// the list (one TV at a time at start), and with several listed, the user
// chooses (any of them may be a stranger's look-alike). A chosen TV that is
// away is not replaced by another: it comes back only as the record the user
// picked (DMRManager). Main queue.
class FirstTVChoice {
 public:
  static constexpr const char* kClassName = "FirstTVChoice";
  using Device = DeviceSelectionControl::Device;

  explicit FirstTVChoice(std::shared_ptr<DeviceSelectionControl> devices) : devices_(std::move(devices)) {}

  // A search for TVs has settled: chooses the one TV listed when no TV was
  // ever chosen, and logs why. Answers the device it chose, or none.
  Device searchDidSettle();
  // A TV is current, or listed to be picked.
  bool hasTVs() const;

 private:
  const std::shared_ptr<DeviceSelectionControl> devices_;
};

}  // namespace crvn

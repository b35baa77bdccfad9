#pragma once

#include <memory>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDevice.h"

namespace crvn {

// Told of every Cast receiver that the scanner resolves or sees go away.
class OCDeviceScannerListener {
 public:
  virtual ~OCDeviceScannerListener() = default;
  virtual void deviceDidComeOnline(const std::shared_ptr<OCDevice>& device) = 0;
  virtual void deviceDidGoOffline(const std::shared_ptr<OCDevice>& device) = 0;
  // A search has reported every receiver announced when it began: each came
  // online, or its resolution was given up. Once a search.
  virtual void searchDidFindAllForNow() {}
};

}  // namespace crvn

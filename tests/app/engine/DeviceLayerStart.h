#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "app/engine/DMRManager.h"

namespace crvn::enginetest {

// The device selection's first use starts the device layer off the main
// queue: runs the main queue (with runMain) until the start has reached the
// lists; false when it did not within a generous bound.
inline bool waitForDeviceLayerStart(const DMRManager& dmr, const std::function<void()>& runMain) {
  for (int round = 0; round < 3000; ++round) {
    runMain();
    if (dmr.isDeviceLayerStarted()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace crvn::enginetest

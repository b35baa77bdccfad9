#pragma once

#include <cstdint>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaReceiverApplication.h"

namespace crvn {

// The receiver's status, updated in place by every "RECEIVER_STATUS".
struct OCMediaReceiverStatus {
  bool isActiveInput = false;
  bool isStandBy = false;
  float volumeLevel = 0;
  bool volumeMuted = false;
  std::vector<OCMediaReceiverApplication> applications;
  int32_t lastRequestId = 0;
};

}  // namespace crvn

#pragma once

#include <cstdint>

namespace crvn {

// A device's pairing permission (`connectionPermissionState`).
enum class PermissionState : int32_t {
  ConnectionGranted = 0,
  ConnectionNotGranted = 1,  // not yet granted, also after the receiver socket closed
  ConnectionDenied = 2,      // refused on the television
  WrongPin = 3,
  Initial = 4,               // every record starts here
};

}  // namespace crvn

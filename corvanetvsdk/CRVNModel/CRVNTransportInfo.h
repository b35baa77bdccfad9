#pragma once

#include <cstdint>

#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"
#include "corvanetvsdk/CRVNModel/CRVNTransportStatus.h"

namespace crvn {

// One GetTransportInfo answer, parsed.
struct CRVNTransportInfo {
  CRVNTransportState transportState = CRVNTransportState::NoMediaPresent;
  CRVNTransportStatus transportStatus = CRVNTransportStatus::OK;
  int64_t playbackSpeed = 0;

  bool operator==(const CRVNTransportInfo&) const = default;
};

}  // namespace crvn

#pragma once

#include <cstdint>
#include <string>

namespace crvn {

// One GetPositionInfo answer. Durations and positions are seconds.
struct CRVNPositionInfo {
  int64_t currentTrack = 0;
  std::string trackURI;
  std::string trackMetadata;  // DIDL-Lite
  double trackDuration = 0;
  double trackPosition = 0;

  bool operator==(const CRVNPositionInfo&) const = default;
};

}  // namespace crvn

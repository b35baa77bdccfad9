#pragma once

#include <cstdint>

namespace crvn {

// The UPnP actions whose answers a renderer waits for; the name of each is
// also its key in "ActionResponseTimeouts".
enum class CRVNRendererUPnPAction : int32_t {
  ActionUnknown = -1,
  ActionSetAVTransportURI = 0,
  ActionPlay = 1,
  ActionStop = 2,
  ActionPause = 3,
  ActionSeek = 4,
  ActionGetCurrentTransportActions = 5,
  ActionGetTransportInfo = 6,
  ActionGetPositionInfo = 7,
  ActionGetMediaInfo = 8,
  ActionSetVolume = 9,
  ActionSetMute = 10,
  ActionGetVolume = 11,
  ActionGetMute = 12,
  ActionGetProtocolInfo = 13,
};

}  // namespace crvn

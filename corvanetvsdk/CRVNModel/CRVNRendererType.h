#pragma once

#include <cstdint>

namespace crvn {

// The kind of a renderer device (`mrType`). The values 3 and 6 are not used.
enum class CRVNRendererType : int32_t {
  Local = 0,       // the local pseudo-device (uuid "iOS")
  DLNA = 1,        // UPnP/DLNA media renderer
  Chromecast = 2,  // Google Cast receiver
  Roku = 4,        // Roku player
  NativeApp = 5,   // receiver application commanded through the websocket server, or a DIAL device
  RAZ = 7,         // player reached through the relay service
};

}  // namespace crvn

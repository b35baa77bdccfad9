#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace crvn {

// A renderer's transport state as its UPnP AVTransport service reports it.
// Distinct from the facade's own transport state, which numbers from 1.
enum class CRVNTransportState : int32_t {
  Playing = 0,
  Paused = 1,
  Stopped = 2,
  Transitioning = 3,
  NoMediaPresent = 4,  // also every TransportState text not listed below
  Buffering = 5,
};

// "PLAYING", "PAUSED_PLAYBACK", "STOPPED", "TRANSITIONING"; anything else is NoMediaPresent.
CRVNTransportState CRVNTransportStateFromString(std::string_view text);
// The display text: "PLAYING", "PAUSED", ..., "None" for a value outside the enumeration.
std::string CRVNTransportStateString(CRVNTransportState state);

}  // namespace crvn

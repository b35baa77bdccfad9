#include "corvanetvsdk/CRVNModel/CRVNTransportState.h"

namespace crvn {

CRVNTransportState CRVNTransportStateFromString(std::string_view text) {
  if (text == "PLAYING") return CRVNTransportState::Playing;
  if (text == "PAUSED_PLAYBACK") return CRVNTransportState::Paused;
  if (text == "STOPPED") return CRVNTransportState::Stopped;
  if (text == "TRANSITIONING") return CRVNTransportState::Transitioning;
  return CRVNTransportState::NoMediaPresent;
}

std::string CRVNTransportStateString(CRVNTransportState state) {
  switch (state) {
    case CRVNTransportState::Playing: return "PLAYING";
    case CRVNTransportState::Paused: return "PAUSED";
    case CRVNTransportState::Stopped: return "STOPPED";
    case CRVNTransportState::Transitioning: return "TRANSITIONING";
    case CRVNTransportState::NoMediaPresent: return "NOMEDIAPRESENT";
    case CRVNTransportState::Buffering: return "BUFFERING";
  }
  return "None";
}

}  // namespace crvn

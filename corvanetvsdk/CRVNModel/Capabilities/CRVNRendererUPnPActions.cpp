#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPActions.h"

#include <array>

namespace crvn {

namespace {
// Indexed by action value + 1.
constexpr std::array<const char*, 15> kNames = {
    "ActionUnknown",
    "ActionSetAVTransportURI",
    "ActionPlay",
    "ActionStop",
    "ActionPause",
    "ActionSeek",
    "ActionGetCurrentTransportActions",
    "ActionGetTransportInfo",
    "ActionGetPositionInfo",
    "ActionGetMediaInfo",
    "ActionSetVolume",
    "ActionSetMute",
    "ActionGetVolume",
    "ActionGetMute",
    "ActionGetProtocolInfo",
};
}  // namespace

std::optional<std::string> CRVNRendererUPnPActions::nameForAction(CRVNRendererUPnPAction action,
                                                                  const std::optional<std::string>& info) {
  int64_t index = int64_t(action) + 1;
  if (index < 0 || index >= int64_t(kNames.size())) return std::nullopt;
  std::string name = kNames[size_t(index)];
  return info ? name + ":" + *info : name;
}

double CRVNRendererUPnPActions::defaultTimeoutForAction(CRVNRendererUPnPAction action) {
  switch (action) {
    case CRVNRendererUPnPAction::ActionUnknown:
    case CRVNRendererUPnPAction::ActionSetAVTransportURI:
    case CRVNRendererUPnPAction::ActionSeek:
      return 15.0;
    default:
      return 10.0;
  }
}

}  // namespace crvn

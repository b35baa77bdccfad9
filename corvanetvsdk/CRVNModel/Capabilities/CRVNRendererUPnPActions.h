#pragma once

#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPAction.h"

namespace crvn {

// Names and built-in answer time-outs of the UPnP actions.
class CRVNRendererUPnPActions {
 public:
  // The action's name; with info, "name:info". None for a value outside the table.
  static std::optional<std::string> nameForAction(CRVNRendererUPnPAction action,
                                                  const std::optional<std::string>& info = std::nullopt);
  // 15 s for ActionUnknown, ActionSetAVTransportURI and ActionSeek; 10 s for every other value.
  static double defaultTimeoutForAction(CRVNRendererUPnPAction action);

 private:
  CRVNRendererUPnPActions() = delete;
};

}  // namespace crvn

#pragma once

#include "corvanetvsdk/tvapps/WSServerHost.h"

namespace crvn {

// Answers the receiver-app websocket server from the renderer registry.
class CorvaneTVWSServerHost final : public WSServerHost {
 public:
  std::shared_ptr<CRVNRendererDevice> currentDevice() override;
  bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) override;
};

}  // namespace crvn

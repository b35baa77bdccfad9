#pragma once

#include "corvanetvsdk/facade/CRVNDeviceLayerServices.h"

namespace crvn {

// The core's seam onto the service manager, the renderer registry it holds
// and the relay finder. The capability database's operations stay those of
// the base until the capability database is wired in.
class CRVNServiceManagerServices : public CRVNDeviceLayerServices {
 public:
  void startServiceManager() override;
  void refresh() override;
  void backgroundMode() override;
  void stop() override;
  void scanForDevices() override;
  std::optional<std::string> httpServerURL() override;
  void removePlatinumRendererDevicesAndReload(bool reload) override;
  void connectToDeviceWithSessionID(const std::string& sessionID) override;
};

}  // namespace crvn

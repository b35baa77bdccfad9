#pragma once

#include "corvanetvsdk/facade/CRVNDeviceLayerServices.h"

namespace crvn {

// The core's seam onto the renderer capability database, the service
// manager, the renderer registry it holds and the relay finder.
class CRVNServiceManagerServices : public CRVNDeviceLayerServices {
 public:
  // An applied capability list "RendererCapabilities" is kept.
  bool hasStoredCapabilityList() override;
  // Applies the capability list built into the program.
  void applyBuiltInCapabilityList() override;
  // The capability database's service-start load.
  void setDefaultDevicesList() override;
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

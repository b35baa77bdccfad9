#include "corvanetvsdk/facade/CorvaneTVWSServerHost.h"

#include "corvanetvsdk/facade/CRVNServiceManager.h"

namespace crvn {

std::shared_ptr<CRVNRendererDevice> CorvaneTVWSServerHost::currentDevice() {
  auto renderer = CRVNServiceManager::defaultManager().mediaControllerWrapper()->currentMediaRenderer();
  return renderer ? renderer->rendererDevice() : nullptr;
}

bool CorvaneTVWSServerHost::setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit) {
  return CRVNServiceManager::defaultManager().mediaControllerWrapper()->setCurrentDeviceWithUUID(uuid,
                                                                                                 silentInit);
}

}  // namespace crvn

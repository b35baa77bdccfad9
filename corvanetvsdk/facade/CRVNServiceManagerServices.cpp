#include "corvanetvsdk/facade/CRVNServiceManagerServices.h"

#include "corvanetvsdk/CRVNCommon/CRVNResourceManager.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNStandardCapabilities.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"

namespace crvn {

namespace {
CRVNServiceManager& manager() { return CRVNServiceManager::defaultManager(); }
CRVNRendererCapabilitiesManager& capabilities() { return CRVNRendererCapabilitiesManager::defaultManager(); }
}  // namespace

bool CRVNServiceManagerServices::hasStoredCapabilityList() {
  return CRVNResourceManager::sharedResourceManager()
      .propertyListWithContentsOfResource("RendererCapabilities")
      .has_value();
}

void CRVNServiceManagerServices::applyBuiltInCapabilityList() {
  capabilities().setDevicesListFromData(CRVNStandardCapabilities::embeddedCapabilities());
}

void CRVNServiceManagerServices::setDefaultDevicesList() { capabilities().setDefaultDevicesList(); }

void CRVNServiceManagerServices::startServiceManager() { manager().start(); }
void CRVNServiceManagerServices::refresh() { manager().refresh(); }
void CRVNServiceManagerServices::backgroundMode() { manager().backgroundMode(); }
void CRVNServiceManagerServices::stop() { manager().stop(); }
void CRVNServiceManagerServices::scanForDevices() { manager().scanForDevices(); }

std::optional<std::string> CRVNServiceManagerServices::httpServerURL() {
  auto server = manager().httpServer();
  return server ? server->serverURL() : std::nullopt;
}

void CRVNServiceManagerServices::removePlatinumRendererDevicesAndReload(bool reload) {
  manager().mediaControllerWrapper()->removePlatinumRendererDevicesAndReload(reload);
}

void CRVNServiceManagerServices::connectToDeviceWithSessionID(const std::string& sessionID) {
  CRVNNeighbours::relayFinder()->connectToDeviceWithSessionID(sessionID);
}

}  // namespace crvn

#include "corvanetvsdk/tvapps/WSServerHost.h"

#include <mutex>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

namespace crvn {

namespace {
std::mutex hostLock;
std::shared_ptr<WSServerHost>& installedHost() {
  static std::shared_ptr<WSServerHost> host = std::make_shared<WSServerHost>();
  return host;
}
}  // namespace

std::shared_ptr<WSServerHost> WSServerHost::current() {
  std::lock_guard lock(hostLock);
  return installedHost();
}

void WSServerHost::install(std::shared_ptr<WSServerHost> host) {
  std::lock_guard lock(hostLock);
  installedHost() = host ? std::move(host) : std::make_shared<WSServerHost>();
}

std::shared_ptr<CRVNRendererDevice> WSServerHost::currentDevice() {
  auto renderer = CRVNRendererEngineHost::current()->currentMediaRenderer();
  return renderer ? renderer->rendererDevice() : nullptr;
}

bool WSServerHost::setCurrentDeviceWithUUID(const std::string& uuid, bool /*silentInit*/) {
  CRVNLog(this, "WARNING: no renderer registry to select " + uuid);
  return false;
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

#include <mutex>

namespace crvn {

namespace {

std::mutex& hostMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<CRVNRendererEngineHost>& installedHost() {
  static std::shared_ptr<CRVNRendererEngineHost> host;
  return host;
}

}  // namespace

std::shared_ptr<CRVNRendererEngineHost> CRVNRendererEngineHost::current() {
  std::lock_guard lock(hostMutex());
  auto& host = installedHost();
  if (!host) host = std::make_shared<CRVNRendererEngineHost>();
  return host;
}

void CRVNRendererEngineHost::install(std::shared_ptr<CRVNRendererEngineHost> host) {
  std::lock_guard lock(hostMutex());
  installedHost() = std::move(host);
}

}  // namespace crvn

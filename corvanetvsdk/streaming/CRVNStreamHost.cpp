#include "corvanetvsdk/streaming/CRVNStreamHost.h"

#include <algorithm>
#include <mutex>

namespace crvn {

namespace {
std::mutex hostMutex;
std::shared_ptr<CRVNStreamHost>& installedHost() {
  static std::shared_ptr<CRVNStreamHost> host = std::make_shared<CRVNStreamHost>();
  return host;
}
}  // namespace

bool CRVNStreamDevice::isWorkaroundEnabled(const std::string& name) const {
  return std::find(workarounds.begin(), workarounds.end(), name) != workarounds.end();
}

std::shared_ptr<CRVNStreamHost> CRVNStreamHost::current() {
  std::lock_guard lock(hostMutex);
  return installedHost();
}

void CRVNStreamHost::install(std::shared_ptr<CRVNStreamHost> host) {
  std::lock_guard lock(hostMutex);
  installedHost() = host ? std::move(host) : std::make_shared<CRVNStreamHost>();
}

}  // namespace crvn

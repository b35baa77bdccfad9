#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaFilteringHooks.h"

#include <atomic>

namespace crvn {

namespace {
std::atomic<CRVNMediaFilteringHooks*> installedHooks{nullptr};
}

CRVNMediaFilteringHooks* CRVNMediaFilteringHooks::installed() { return installedHooks.load(); }

void CRVNMediaFilteringHooks::install(CRVNMediaFilteringHooks* hooks) { installedHooks.store(hooks); }

}  // namespace crvn

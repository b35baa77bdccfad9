#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererWorkarounds.h"

#include <algorithm>

namespace crvn {

bool CRVNRendererWorkarounds::isWorkaroundEnabled(std::string_view name) const {
  return std::find(_workarounds.begin(), _workarounds.end(), name) != _workarounds.end();
}

}  // namespace crvn

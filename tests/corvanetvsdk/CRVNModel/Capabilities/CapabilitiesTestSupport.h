#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilityTables.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNStandardCapabilities.h"
#include "platform/values/PropertyList.h"

namespace crvn::test {

// The built-in capabilities document as a dictionary.
inline Dict standardDocument() {
  auto parsed = parsePropertyList(CRVNStandardCapabilities::standardCapabilities());
  return parsed && parsed->asDict() ? *parsed->asDict() : Dict();
}

inline std::shared_ptr<const CRVNRendererCapabilityTables> standardTables() {
  return std::make_shared<const CRVNRendererCapabilityTables>(standardDocument(), std::vector<std::string>{});
}

}  // namespace crvn::test

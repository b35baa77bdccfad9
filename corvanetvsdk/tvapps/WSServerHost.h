#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// What WSServer uses of the renderer registry, which lives above this
// folder: the SDK installs its own at start. Until then the current device
// is the renderer engine host's current renderer's device, and selecting a
// device only logs.
class WSServerHost {
 public:
  static constexpr const char* kClassName = "WSServerHost";
  virtual ~WSServerHost() = default;

  static std::shared_ptr<WSServerHost> current();
  static void install(std::shared_ptr<WSServerHost> host);

  // The device of the registry's current renderer, or none.
  virtual std::shared_ptr<CRVNRendererDevice> currentDevice();
  // The registry's setCurrentDeviceWithUUID:silentInit:.
  virtual bool setCurrentDeviceWithUUID(const std::string& uuid, bool silentInit);
};

}  // namespace crvn

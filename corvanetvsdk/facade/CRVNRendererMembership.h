#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"

namespace crvn {

// How each device family's discovery hands its devices to the renderer
// registry and takes them back; called on the main queue.
class CRVNRendererMembership {
 public:
  virtual ~CRVNRendererMembership() = default;
  virtual void addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device) = 0;
  virtual void removeDeviceWithUUID(const std::string& uuid) = 0;
};

}  // namespace crvn

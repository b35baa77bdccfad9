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
  // The device of that uuid leaves only when it is listed at that host: a
  // record refused as a repeat of a listed device's uuid from another host
  // takes nothing with it when it goes. A uuid listed nowhere takes with it
  // only the receiver-app records of that renderer uuid at that host.
  virtual void removeDeviceWithUUIDAtHost(const std::string& uuid, const std::string& host) = 0;
};

}  // namespace crvn

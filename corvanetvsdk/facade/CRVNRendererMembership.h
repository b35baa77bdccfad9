#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNModel/CRVNRendererDevice.h"
#include "corvanetvsdk/facade/CRVNDeviceRoad.h"

namespace crvn {

// How each device family's discovery hands its devices to the renderer
// registry and takes them back, naming its road; called on the main queue.
class CRVNRendererMembership {
 public:
  virtual ~CRVNRendererMembership() = default;
  virtual void addMediaRenderer(std::shared_ptr<CRVNRendererDevice> device, CRVNDeviceRoad road) = 0;
  // The device of that uuid leaves only when it is listed at that host by a
  // road this one may take back: a record refused as a repeat of a listed
  // device's uuid from another host takes nothing with it when it goes, nor
  // does a DIAL device under a Cast receiver's uuid. A uuid listed nowhere
  // takes with it only the receiver-app records of that renderer uuid at
  // that host. When the control point takes the current device while its
  // renderer runs, the user is told that it is lost.
  virtual void removeDeviceWithUUIDAtHost(const std::string& uuid, const std::string& host,
                                          CRVNDeviceRoad road) = 0;
};

}  // namespace crvn

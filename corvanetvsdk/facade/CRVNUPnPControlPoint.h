#pragma once

#include <memory>
#include <string>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaController.h"

namespace crvn {

// What the service manager and the renderer registry use of the UPnP
// control point (CRVNUPnPServiceWrapper) and of its media controller. The
// base does nothing until the control point is installed through
// CRVNNeighbours: it has no media controller and knows no device.
class CRVNUPnPControlPoint {
 public:
  virtual ~CRVNUPnPControlPoint() = default;
  // Starts the control point, inspects the remembered devices and searches.
  virtual void start() {}
  // Stops it and stores the remembered devices.
  virtual void stop() {}
  // Whether it is started and not stopped since.
  virtual bool isRunning() const { return false; }
  // Sends the SSDP searches once.
  virtual void searchForRenderers() {}
  virtual void stopLookingForRenderers() {}
  virtual void lookForKnownDevices() {}

  // The media controller whose actions the renderers send; none without a control point.
  virtual std::shared_ptr<CRVNMediaController> mediaController() { return nullptr; }
  // The kit's record of the renderer of that uuid, or none.
  virtual PLT_DeviceDataReference findRendererByUUID(const std::string& /*uuid*/) { return nullptr; }
  // Remembers a listed device for the next start (KnownUPnPDevices).
  virtual void rememberUPnPDeviceWithUUID(const std::string& /*uuid*/, const std::string& /*location*/,
                                          const std::string& /*modelName*/,
                                          const std::string& /*friendlyName*/) {}
  // The device leaves the control point, which then reports it removed.
  virtual void removeDeviceByUUID(const std::string& /*uuid*/) {}
  virtual void removeDeviceByReference(const PLT_DeviceDataReference& /*device*/) {}
  // Fetches the description of that device again (its uuid and description
  // URL as the kit holds them); a device that answers is added as new.
  virtual void inspectDeviceAgain(const PLT_DeviceDataReference& /*device*/) {}
  // Every UPnP renderer, Roku and DIAL root device leaves the control point
  // (each reported removed), then, with reload, the searches go out again.
  // Runs on the media controller's queue, waiting for it when synchronized.
  virtual void removeRendererRootDevices(bool /*reload*/, bool /*synchronized*/) {}
};

}  // namespace crvn

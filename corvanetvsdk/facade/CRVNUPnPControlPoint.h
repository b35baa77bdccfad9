#pragma once

namespace crvn {

// What the service manager uses of the UPnP control point
// (CRVNUPnPServiceWrapper). The base does nothing until the control point is
// installed through CRVNNeighbours.
class CRVNUPnPControlPoint {
 public:
  virtual ~CRVNUPnPControlPoint() = default;
  // Starts the control point, inspects the remembered devices and searches.
  virtual void start() {}
  // Stops it and stores the remembered devices.
  virtual void stop() {}
  // Sends the SSDP searches once.
  virtual void searchForRenderers() {}
  virtual void stopLookingForRenderers() {}
  virtual void lookForKnownDevices() {}
};

}  // namespace crvn

#pragma once

namespace crvn {

// The discovery by which a device comes to the renderer registry and by
// which it leaves. A television may come by more than one under one uuid and
// at one address: a Cast receiver that mDNS found also describes itself by
// SSDP as a DIAL device, with the UDN of its Cast record.
enum class CRVNDeviceRoad {
  // The Cast controller: receivers announced by mDNS and kept by their
  // probes. It alone takes back what it listed, and takes back nothing else.
  cast,
  // The UPnP control point: renderers, Roku players and DIAL devices that
  // SSDP announced. What it takes back has left the network (its goodbye, its
  // lapsed lease, an action it did not answer).
  controlPoint,
  // The finders and registries of the other families (Roku, DIAL, Samsung,
  // LG, Fire TV, relay). They list devices that stand for the control
  // point's, and the two take back each other's devices by the same uuids.
  finders,
};

}  // namespace crvn

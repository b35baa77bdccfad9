#pragma once

namespace crvn {

// What the facade uses of the HLS segment store (CRVNHLSHandler's
// defaultHLSHandler). The base does nothing until the store is installed
// through CRVNNeighbours.
class CRVNHLSStore {
 public:
  virtual ~CRVNHLSStore() = default;
  // Stops taking screen data for HLS segments; nothing else changes.
  virtual void stopScreenGrabbing() {}
};

}  // namespace crvn

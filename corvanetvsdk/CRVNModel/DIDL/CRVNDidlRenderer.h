#pragma once

#include <memory>
#include <string_view>

namespace crvn {

class CRVNRendererDevice;

// What the DIDL-Lite writer reads of the renderer it writes for: its
// workarounds and its device (for the alias). The renderer engine's
// per-device playback controller implements it.
class CRVNDidlRenderer {
 public:
  virtual ~CRVNDidlRenderer() = default;
  virtual bool isWorkaroundEnabled(std::string_view name) const = 0;
  virtual std::shared_ptr<CRVNRendererDevice> rendererDevice() const = 0;
};

}  // namespace crvn

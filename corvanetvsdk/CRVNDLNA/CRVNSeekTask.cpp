#include "corvanetvsdk/CRVNDLNA/CRVNSeekTask.h"

#include <cstdint>
#include <limits>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

namespace crvn {

namespace {

// Whole seconds of a position, the fraction cut off; 0 for what is not a position.
uint64_t wholeSeconds(double position) {
  if (!(position > 0)) return 0;
  if (position >= double(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(position);
}

}  // namespace

void CRVNSeekTask::start() {
  CRVNMediaRendererTask::start();
  addTaskState();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  auto device = renderer->rendererDevice();
  if (device && device->mrType() == CRVNRendererType::RAZ) {
    CRVNRendererEngineHost::current()->relaySeekMedia(wholeSeconds(seekPosition_), device);
    return onSeekResult();
  }
  if (!renderer->hasDeviceData()) return failUnsendableAction("Seek: the device has no UPnP control");
  renderer->seek(shared_from_this(), seekPosition_);
}

void CRVNSeekTask::onSeekResult() {
  actionsSent();
  finishTask();
}

}  // namespace crvn

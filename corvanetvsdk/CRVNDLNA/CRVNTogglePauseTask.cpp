#include "corvanetvsdk/CRVNDLNA/CRVNTogglePauseTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

namespace crvn {

void CRVNTogglePauseTask::start() {
  CRVNMediaRendererTask::start();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  const auto state = renderer->state()->transportState();
  addTaskState();
  auto device = renderer->rendererDevice();
  if (device && device->mrType() == CRVNRendererType::RAZ) {
    // The player's own report says whether it is paused; the renderer polls nothing for it.
    auto host = CRVNRendererEngineHost::current();
    if (host->relayIsPaused(device))
      host->relayResumeMedia(device);
    else
      host->relayPauseMedia(device);
    return done();
  }
  if (!renderer->hasDeviceData()) return failUnsendableAction("Pause: the device has no UPnP control");
  if (state == CRVNTransportState::Playing)
    renderer->pause(shared_from_this());
  else
    renderer->play(shared_from_this());
}

void CRVNTogglePauseTask::done() {
  actionsSent();
  finishTask();
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/CRVNTogglePauseTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

namespace crvn {

void CRVNTogglePauseTask::start() {
  CRVNMediaRendererTask::start();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  const auto state = renderer->state()->transportState();
  addTaskState();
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

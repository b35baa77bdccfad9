#include "corvanetvsdk/CRVNDLNA/CRVNChangeVolumeTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

namespace crvn {

void CRVNChangeVolumeTask::start() {
  CRVNMediaRendererTask::start();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (renderer->rendererDevice()->canControlVolume()) {
    addTaskState();
    renderer->setVolume(shared_from_this(), targetVolume_);
  } else {
    onSetVolumeResult();
  }
}

void CRVNChangeVolumeTask::onSetVolumeResult() {
  if (auto renderer = mediaRenderer()) renderer->getMute(shared_from_this());
}

void CRVNChangeVolumeTask::onGetMuteResult(bool mute) {
  if (auto renderer = mediaRenderer())
    renderer->updateMuteState(renderer->isWorkaroundEnabled("MuteNotOffSonyTV") ? mute : false);
  actionsSent();
  finishTask();
}

}  // namespace crvn

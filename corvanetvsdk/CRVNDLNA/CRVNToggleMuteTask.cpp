#include "corvanetvsdk/CRVNDLNA/CRVNToggleMuteTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

namespace crvn {

void CRVNToggleMuteTask::start() {
  CRVNMediaRendererTask::start();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (renderer->rendererDevice()->canMute()) {
    addTaskState();
    renderer->getMute(shared_from_this());
  } else {
    onSetMuteResult();
  }
}

void CRVNToggleMuteTask::onGetMuteResult(bool mute) {
  if (auto renderer = mediaRenderer()) renderer->setMute(shared_from_this(), !mute);
}

void CRVNToggleMuteTask::onSetMuteResult() {
  actionsSent();
  finishTask();
}

}  // namespace crvn

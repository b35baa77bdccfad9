#include "corvanetvsdk/CRVNDLNA/CRVNSeekTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

namespace crvn {

void CRVNSeekTask::start() {
  CRVNMediaRendererTask::start();
  addTaskState();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (!renderer->hasDeviceData()) return failUnsendableAction("Seek: the device has no UPnP control");
  renderer->seek(shared_from_this(), seekPosition_);
}

void CRVNSeekTask::onSeekResult() {
  actionsSent();
  finishTask();
}

}  // namespace crvn

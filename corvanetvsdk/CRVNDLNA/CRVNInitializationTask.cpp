#include "corvanetvsdk/CRVNDLNA/CRVNInitializationTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

namespace crvn {

void CRVNInitializationTask::start() {
  CRVNMediaRendererTask::start();
  getVolume();
}

void CRVNInitializationTask::getVolume() {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (renderer->rendererDevice()->canControlVolume()) {
    addTaskState();
    renderer->getVolume(shared_from_this());
  } else {
    afterGetVolume();
  }
}

void CRVNInitializationTask::onGetVolumeResult(float volume) {
  if (auto renderer = mediaRenderer()) renderer->updateVolumeState(volume);
  afterGetVolume();
}

void CRVNInitializationTask::getMute() {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (renderer->rendererDevice()->canMute()) {
    addTaskState();
    renderer->getMute(shared_from_this());
  } else {
    finish();
  }
}

void CRVNInitializationTask::onGetMuteResult(bool mute) {
  if (auto renderer = mediaRenderer()) renderer->updateMuteState(mute);
  finish();
}

void CRVNInitializationTask::onGetProtocolInfoResult(const std::string&, const std::string&) { getVolume(); }

void CRVNInitializationTask::finish() {
  actionsSent();
  if (auto renderer = mediaRenderer()) renderer->postRenderingControlUpdateNotification();
  finishTask();
}

}  // namespace crvn

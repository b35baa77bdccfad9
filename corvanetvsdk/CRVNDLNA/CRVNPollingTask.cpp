#include "corvanetvsdk/CRVNDLNA/CRVNPollingTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "platform/dispatch/MainQueue.h"

namespace crvn {

void CRVNPollingTask::start() {
  CRVNMediaRendererTask::start();
  mediaInfoURI_.reset();
  mediaInfoMetadata_.reset();
  addTaskState();
  if (auto renderer = mediaRenderer()) renderer->getTransportInfo(shared_from_this());
}

void CRVNPollingTask::onGetTransportInfoResult(const std::string& state, const std::string& status,
                                               int64_t speed) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  renderer->state()->beginUpdates();
  renderer->state()->didReceiveTransportInfo(state, status, speed);
  if (!isValid()) return abortAndFinish();
  addTaskState();
  renderer->getPositionInfo(shared_from_this());
}

void CRVNPollingTask::onGetPositionInfoResult(int64_t track, const std::string& trackURI,
                                              const std::string& trackMetadata, double trackDuration,
                                              double trackPosition) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (!isValid()) return abortAndFinish();
  addTaskState();
  renderer->state()->didReceivePositionInfo(track, trackURI, trackMetadata, trackDuration, trackPosition);
  commit();
}

void CRVNPollingTask::onGetMediaInfoResult(const std::string& currentURI,
                                           const std::string& currentMetadata) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  if (!isValid()) return abortAndFinish();
  mediaInfoURI_ = currentURI;
  mediaInfoMetadata_ = currentMetadata;
  addTaskState();
  renderer->getPositionInfo(shared_from_this());
}

void CRVNPollingTask::onGetVolumeResult(float volume) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  renderer->updateVolumeState(volume);
  if (!isValid()) return abortAndFinish();
  if (renderer->rendererDevice()->canMute()) {
    addTaskState();
    renderer->getMute(shared_from_this());
  } else {
    commit();
  }
}

void CRVNPollingTask::onGetMuteResult(bool mute) {
  auto renderer = mediaRenderer();
  if (!renderer) return;
  actionsSent();
  if (!isValid()) return abortAndFinish();
  if (renderer->mute() != mute) renderer->updateMuteState(mute);
  commit();
}

void CRVNPollingTask::commit() {
  auto renderer = mediaRenderer();
  renderer->state()->endUpdates();
  renderer->postRenderingControlUpdateNotification();
  std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
  mainQueue().async([weak] {
    if (auto task = weak.lock()) std::static_pointer_cast<CRVNPollingTask>(task)->notifyUpdateEnd();
  });
}

void CRVNPollingTask::notifyUpdateEnd() {
  if (isValid())
    if (auto renderer = mediaRenderer()) renderer->didUpdateRendererState();
  finishTask();
}

void CRVNPollingTask::abortAndFinish() {
  if (auto renderer = mediaRenderer()) renderer->state()->abortUpdates();
  finishTask();
}

}  // namespace crvn

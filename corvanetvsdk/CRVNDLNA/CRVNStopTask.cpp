#include "corvanetvsdk/CRVNDLNA/CRVNStopTask.h"

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"

namespace crvn {

void CRVNStopTask::start() {
  CRVNMediaRendererTask::start();
  addTaskState();
  auto renderer = mediaRenderer();
  if (!renderer) return;
  auto device = renderer->rendererDevice();
  auto host = CRVNRendererEngineHost::current();
  const auto type = device->mrType();
  if (type == CRVNRendererType::Chromecast) {
    // A family that is switched off has nothing to stop; the task ends all
    // the same. The Cast controller's one session is the current TV's.
    if (host->CHROMECAST_SUPPORT() && renderer->speaksForThePlay()) host->castStop();
    return onStopResult();
  }
  if (type == CRVNRendererType::Roku) {
    if (host->ROKU_SUPPORT()) host->rokuStopMedia(device);
    return onStopResult();
  }
  if (device->alias() == "LGTVNative") {
    host->lgStopMedia(device);
    return onStopResultLGNative();
  }
  if (host->SAMSUNGNATIVE_SUPPORT() && type == CRVNRendererType::NativeApp) {
    host->samsungStopMedia(device);
    return onStopResult();
  }
  if (type == CRVNRendererType::RAZ) {
    host->relayStopMedia(device);
    return onStopResult();
  }
  if (!renderer->hasDeviceData()) return failUnsendableAction("Stop: the device has no UPnP control");
  renderer->stop(shared_from_this());
}

void CRVNStopTask::onStopResult() {
  stopActionResponseTimer();
  auto renderer = mediaRenderer();
  if (renderer) {
    auto device = renderer->rendererDevice();
    if (device->respondsTo(CRVNPlayerPresentationMember::setPlaybackURL))
      device->setPlaybackURL(std::nullopt);
  }
  if (!renderer || renderer->speaksForThePlay())
    CRVNRendererEngineHost::current()->copyState(CRVNTransportState::Stopped);
  finishTask();
}

void CRVNStopTask::onStopResultLGNative() {
  stopActionResponseTimer();
  finishTask();
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"

#include <random>

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPActions.h"
#include "corvanetvsdk/CRVNModel/DIDL/CRVNMediaItemDLNA.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

const char* text(const std::optional<std::string>& value) { return value ? value->c_str() : "(null)"; }

CRVNPlaylistType playlistTypeFor(const std::shared_ptr<CRVNMediaItem>& item) {
  if (item && item->isVideo()) return CRVNPlaylistType::Video;
  if (item && item->isAudio()) return CRVNPlaylistType::Audio;
  return CRVNPlaylistType::Photo;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out = "(";
  for (size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + words[i];
  return out + ")";
}

// The action's name as the kit reports a failure without text.
std::string failedText(CRVNRendererUPnPAction action) {
  std::string name = CRVNRendererUPnPActions::nameForAction(action).value_or("ActionUnknown");
  if (name.starts_with("Action")) name = name.substr(6);
  return format("Action %s failed.", name.c_str());
}

std::string informationName(CRVNRendererUPnPAction action) {
  switch (action) {
    case CRVNRendererUPnPAction::ActionGetTransportInfo:
      return "GetTransportInfo";
    case CRVNRendererUPnPAction::ActionGetMediaInfo:
      return "GetMediaInfo";
    case CRVNRendererUPnPAction::ActionGetPositionInfo:
      return "GetPositionInfo";
    default:
      return CRVNRendererUPnPActions::nameForAction(action).value_or("ActionUnknown");
  }
}

}  // namespace

std::shared_ptr<CRVNMediaRenderer> CRVNMediaRenderer::create(
    std::shared_ptr<CRVNRendererDevice> device, std::shared_ptr<CRVNMediaController> mediaController,
    PLT_DeviceDataReference deviceData) {
  std::shared_ptr<CRVNMediaRenderer> renderer(
      new CRVNMediaRenderer(std::move(device), std::move(mediaController), std::move(deviceData)));
  renderer->setUp();
  return renderer;
}

CRVNMediaRenderer::CRVNMediaRenderer(std::shared_ptr<CRVNRendererDevice> device,
                                     std::shared_ptr<CRVNMediaController> mediaController,
                                     PLT_DeviceDataReference deviceData)
    : rendererDevice_(std::move(device)), mediaController_(std::move(mediaController)) {
  auto& capabilities = CRVNRendererCapabilitiesManager::defaultManager();
  CRVNLog(this,
          format("Renderer init. friendlyname: \"%s\", modelname: \"%s\", host: \"%s\", alias: \"%s\"",
                 text(rendererDevice_->friendlyName()), text(rendererDevice_->modelName()),
                 text(rendererDevice_->host()), text(capabilities.aliasForRendererDevice(*rendererDevice_))));
  if (rendererDevice_->mrType() == CRVNRendererType::DLNA && rendererDevice_->alias() != "FireTVOON")
    deviceData_ = std::move(deviceData);
  state_ = std::make_shared<CRVNRendererDeviceState>();
  lastStateUpdateTime_ = currentClock()->now();
  supportsNativeHLS_ = rendererDevice_->supportsNativeHLS();
  maxDLNAURLLength_ = rendererDevice_->maxDLNAURLLength();
  sequences_ = capabilities.getSequencesForDevice(*rendererDevice_);
  capabilities_ = capabilities.getCapabilitiesForDevice(*rendererDevice_);
  workarounds_ = capabilities.getWorkaroundsForDevice(*rendererDevice_);
  timeouts_ = capabilities.getResponseTimeoutsForDevice(*rendererDevice_);
  keyValueSettings_ = capabilities.keyValueSettingsForDevice(*rendererDevice_);
  neverBuffering_ = isWorkaroundEnabled("BrokenGetPositionInfo");
  CRVNLog(this,
          format("Workarounds enabled: %s",
                 joined(workarounds_ ? workarounds_->workarounds() : std::vector<std::string>{}).c_str()));
  CRVNLog(this, format("Key/value settings: %s", keyValueSettings_ ? "present" : "(null)"));
}

void CRVNMediaRenderer::setUp() {
  taskManager_ = std::make_shared<CRVNTaskManager>(shared_from_this());
  taskManager_->initPollingTask();
  auto host = CRVNRendererEngineHost::current();
  if (rendererDevice_->alias() == "LGDLNATV" && host->isLGTVWSDevice(rendererDevice_))
    host->lgInitStarted(rendererDevice_);
  std::weak_ptr<CRVNMediaRenderer> weak = weak_from_this();
  for (const char* name : {CRVN_SET_RENDERER_PLAYLIST, CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION})
    CRVNNotifications::RegisterObserver(this, name, [weak](const Notification& notification) {
      if (auto renderer = weak.lock()) renderer->didReceiveNotification(notification);
    });
}

CRVNMediaRenderer::~CRVNMediaRenderer() {
  CRVNNotifications::UnregisterObserver(this);
  proxyResponseTimer_.cancel();
  hlsStopTimer_.cancel();
}

void CRVNMediaRenderer::initRenderer(bool silent) {
  initializing_ = true;
  loggingOut_ = false;
  lastError_ = CRVNRendererErrorState::NoError;
  silent_ = silent;
  isRetryFlagSet_ = false;
  isStopRetry_ = false;
  if (auto last = CRVNRendererEngineHost::current()->takeLastRequested()) {
    setLastRequestedURI(last->uri);
    setLastRequestedMediaItem(last->mediaItem);
  }
  taskManager_->addInitTask();
}

bool CRVNMediaRenderer::finishing() const { return taskManager_->finishing(); }

bool CRVNMediaRenderer::speaksForThePlay() const {
  const auto current = CRVNRendererEngineHost::current()->currentMediaRenderer();
  return !current || current.get() == this;
}

void CRVNMediaRenderer::finish() {
  if (finishing()) return;
  CRVNLog(this, format("Media Renderer finishing: %s", friendlyName().c_str()));
  taskManager_->setFinishing(true);
  if (speaksForThePlay()) CRVNRendererEngineHost::current()->copyState(CRVNTransportState::Stopped);
  CRVNNotifications::UnregisterObserver(this);
  taskManager_->stopPollingTimer();
  taskManager_->invalidateCurrentTask();
  if (auto list = playlist()) list->finish();
  stopProxyResponseTimer();
  hlsStopTimer_.cancel();
  taskManager_->removeAllTasksButCurrent();
  taskManager_->checkFinished();
  // A renderer without polls has no poll to wait for: it is finished once its queue has run empty.
  if (!taskManager_->pollingTask() && taskManager_->queueCount() == 0) finished();
}

void CRVNMediaRenderer::finished() {
  CRVNLog(this, format("Media Renderer finished: %s", friendlyName().c_str()));
  CRVNRendererEngineHost::current()->removeMediaRendererWithUUID(uuid());
}

std::string CRVNMediaRenderer::uuid() const { return rendererDevice_->uuid().value_or(""); }
std::string CRVNMediaRenderer::friendlyName() const { return rendererDevice_->friendlyName().value_or(""); }

std::shared_ptr<CRVNMediaPlayList> CRVNMediaRenderer::playlist() const {
  std::lock_guard lock(mutex_);
  return playlist_;
}

void CRVNMediaRenderer::setPlaylist(std::shared_ptr<CRVNMediaPlayList> playlist) {
  std::lock_guard lock(mutex_);
  playlist_ = std::move(playlist);
}

bool CRVNMediaRenderer::isWorkaroundEnabled(std::string_view name) const {
  return workarounds_ && workarounds_->isWorkaroundEnabled(name);
}

std::optional<Value> CRVNMediaRenderer::valueForKeyValueSetting(const std::string& key) const {
  if (!keyValueSettings_) return std::nullopt;
  const Value* found = keyValueSettings_->find(key);
  if (!found) return std::nullopt;
  return *found;
}

double CRVNMediaRenderer::timeoutForAction(CRVNRendererUPnPAction action) const {
  return timeouts_ ? timeouts_->timeoutForAction(action)
                   : CRVNRendererUPnPActions::defaultTimeoutForAction(action);
}

void CRVNMediaRenderer::updateMuteState(bool mute) {
  CRVNLog(this, format("updated mute state: %s", mute ? "ON" : "OFF"));
  mute_ = mute;
}

void CRVNMediaRenderer::postRenderingControlUpdateNotification() {
  CRVNNotifications::Post(CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED,
                          std::static_pointer_cast<CRVNRenderer>(shared_from_this()), false);
}

void CRVNMediaRenderer::setLastStateUpdateTimeToNow() { lastStateUpdateTime_ = currentClock()->now(); }

void CRVNMediaRenderer::setLastRequestedMediaItem(std::shared_ptr<CRVNMediaItem> item) {
  if (item == lastRequestedMediaItem_ && item) return;
  lastRequestedMediaItem_ = std::move(item);
  CRVNNotifications::Post(CRVN_MEDIA_ITEM_PLAYBACK_STARTED,
                          std::static_pointer_cast<CRVNRenderer>(shared_from_this()), true);
}

bool CRVNMediaRenderer::isPlaying() const {
  return currentMediaItem_ && state_->transportState() == CRVNTransportState::Playing &&
         !currentMediaItem_->isSplash();
}

// Requests.

void CRVNMediaRenderer::addPlaybackTask(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                                        std::shared_ptr<const CRVNPlaybackOptions> options) {
  if (finishing()) return;
  shouldStopHLSPlayback_ = false;
  CRVNLog(this, "addPlaybackTask mediarenderer");
  taskManager_->addPlaybackTask(std::move(item), flags, std::move(options));
}

void CRVNMediaRenderer::addSeekTask(double seconds) {
  if (!finishing()) taskManager_->addSeekTask(seconds);
}

void CRVNMediaRenderer::addSeekTask() {
  if (auto list = playlist()) addSeekTask(list->currentTrackPosition());
}

void CRVNMediaRenderer::addPauseTask() {
  if (!finishing()) taskManager_->addPauseTask();
}

void CRVNMediaRenderer::addStopTask() {
  if (!finishing()) taskManager_->addStopTask();
}

void CRVNMediaRenderer::addUpdateTask() {
  if (!finishing()) taskManager_->addUpdateTask();
}

void CRVNMediaRenderer::toggleMute() {
  if (finishing()) return;
  updateMuteState(!mute_);
  taskManager_->addToggleMuteTask();
}

void CRVNMediaRenderer::setVolume(float volume) {
  if (finishing()) return;
  updateVolumeState(volume);
  taskManager_->addChangeVolumeTask(volume);
}

void CRVNMediaRenderer::stopRenderer() {
  setMediaItemList(nullptr);
  addStopTask();
}

void CRVNMediaRenderer::resetRenderer() {
  setMediaItemList(nullptr);
  // No logo item exists: the task manager queues a stop in its place.
  addPlaybackTask(nullptr, 12, nullptr);
}

bool CRVNMediaRenderer::shouldDisplayLogo() const {
  const auto transport = state_->transportState();
  if (transport != CRVNTransportState::Stopped && transport != CRVNTransportState::NoMediaPresent)
    return false;
  if (currentMediaItem_ && currentMediaItem_->isSplash()) return false;
  if (currentMediaItem_ && currentMediaItem_->isPhoto() && isWorkaroundEnabled("XBMCPictureDisplayBug"))
    return false;
  return !CRVNRendererEngineHost::current()->storedPlaylistForMediaRenderer(uuid());
}

bool CRVNMediaRenderer::stopWithLogo() {
  if (!shouldDisplayLogo()) return false;
  setMediaItemList(nullptr);
  addPlaybackTask(nullptr, 4, nullptr);
  return true;
}

// The registry keeps the playlist for the return from the background. No logo
// item exists, so the task manager queues a stop in its place.
void CRVNMediaRenderer::haltPlayback() {
  setMediaItemList(nullptr);
  addPlaybackTask(nullptr, 4, nullptr);
}

// DLNA actions.

void CRVNMediaRenderer::deliver(const std::weak_ptr<CRVNMediaRendererTask>& weak,
                                CRVNRendererUPnPAction action, const CRVNDLNAActionResult& result) {
  auto task = weak.lock();
  if (!task || task->hasEnded()) return;
  if (task->taskType() != TaskType::TaskTypeUpdate)
    CRVNLog(task.get(),
            format("%s answered (result %ld)", informationName(action).c_str(), long(result.kitResult)));
  if (result.kitResult == CRVNDLNAActionResult::kKitTimeout) return task->handleTimeout();
  if (result.kitResult == CRVNDLNAActionResult::kKitUnreadableAnswer)
    return task->handleActionResponseError(uint64_t(result.kitResult), informationName(action));
  if (!result.succeeded())
    return task->handleError(uint64_t(result.upnpErrorCode),
                             result.errorText.empty() ? failedText(action) : result.errorText);
  if (!task->isValid()) return task->handleTaskInvalid();
  task->setActionFailureCount(0);
  using A = CRVNRendererUPnPAction;
  switch (action) {
    case A::ActionSetAVTransportURI:
      return task->onSetAVTransportURIResult();
    case A::ActionPlay:
      return task->onPlayResult();
    case A::ActionStop:
      return task->onStopResult();
    case A::ActionPause:
      return task->onPauseResult();
    case A::ActionSeek:
      return task->onSeekResult();
    case A::ActionGetTransportInfo:
      if (!result.transportInfo) return task->handleActionResponseError(0, "GetTransportInfo");
      return task->onGetTransportInfoResult(result.transportInfo->state, result.transportInfo->status,
                                            result.transportInfo->speed);
    case A::ActionGetPositionInfo:
      if (!result.positionInfo) return task->handleActionResponseError(0, "GetPositionInfo");
      return task->onGetPositionInfoResult(
          result.positionInfo->track, result.positionInfo->trackURI, result.positionInfo->trackMetadata,
          result.positionInfo->trackDuration, result.positionInfo->trackPosition);
    case A::ActionGetMediaInfo:
      if (!result.mediaInfo) return task->handleActionResponseError(0, "GetMediaInfo");
      return task->onGetMediaInfoResult(result.mediaInfo->currentURI, result.mediaInfo->currentMetadata);
    case A::ActionGetProtocolInfo:
      return task->onGetProtocolInfoResult(result.protocolInfo ? result.protocolInfo->sources : "",
                                           result.protocolInfo ? result.protocolInfo->sinks : "");
    case A::ActionSetVolume:
      return task->onSetVolumeResult();
    case A::ActionSetMute:
      return task->onSetMuteResult();
    case A::ActionGetVolume:
      return task->onGetVolumeResult(result.volume.value_or(0));
    case A::ActionGetMute:
      return task->onGetMuteResult(result.mute.value_or(false));
    default:
      return;
  }
}

void CRVNMediaRenderer::sendAction(const std::shared_ptr<CRVNMediaRendererTask>& task,
                                   CRVNRendererUPnPAction action, const std::optional<std::string>& info,
                                   const Send& send) {
  if (!deviceData_ || !mediaController_) return task->failUnsendableAction("the device has no UPnP control");
  task->setNextAction(action, info);
  std::weak_ptr<CRVNMediaRendererTask> weak = task;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  send([weak, action, answered](CRVNDLNAActionResult result) {
    if (answered->exchange(true)) return;  // a second answer to one action is dropped
    mainQueue().async([weak, action, result = std::move(result)] { deliver(weak, action, result); });
  });
}

bool CRVNMediaRenderer::sendRenderingControl(
    const std::shared_ptr<CRVNMediaRendererTask>& task, CRVNRendererUPnPAction action,
    const std::optional<std::string>& info,
    const std::function<bool(CRVNMediaController::Completion)>& send) {
  if (!deviceData_ || !mediaController_) return true;
  task->setNextAction(action, info);
  std::weak_ptr<CRVNMediaRendererTask> weak = task;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const bool sent = send([weak, action, answered](CRVNDLNAActionResult result) {
    if (answered->exchange(true)) return;
    mainQueue().async([weak, action, result = std::move(result)] { deliver(weak, action, result); });
  });
  if (!sent) task->stopActionResponseTimer();
  return sent;
}

void CRVNMediaRenderer::setAVTransportURI(const std::shared_ptr<CRVNMediaRendererTask>& task,
                                          const std::string& uri, const std::string& metadata) {
  if (!deviceData_) return;
  CRVNLog(this, format("SetAVTransportURI:%s metadata:%s", uri.c_str(), metadata.c_str()));
  sendAction(task, CRVNRendererUPnPAction::ActionSetAVTransportURI,
             format("%s metadata:%s", uri.c_str(), metadata.c_str()), [&](auto completion) {
               mediaController_->SetAVTransportURI(deviceData_, uri, metadata, std::move(completion));
             });
}

void CRVNMediaRenderer::play(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (!deviceData_) return;
  proxyTimerStarted_ = false;
  sendAction(task, CRVNRendererUPnPAction::ActionPlay, std::nullopt,
             [&](auto completion) { mediaController_->Play(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::stop(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionStop, std::nullopt,
             [&](auto completion) { mediaController_->Stop(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::pause(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionPause, std::nullopt,
             [&](auto completion) { mediaController_->Pause(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::seek(const std::shared_ptr<CRVNMediaRendererTask>& task, double position) {
  sendAction(task, CRVNRendererUPnPAction::ActionSeek, std::nullopt, [&](auto completion) {
    mediaController_->Seek(deviceData_, static_cast<float>(position), std::move(completion));
  });
}

void CRVNMediaRenderer::getCurrentTransportActions(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  task->setNextAction(CRVNRendererUPnPAction::ActionGetCurrentTransportActions);
}

void CRVNMediaRenderer::getTransportInfo(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionGetTransportInfo, std::nullopt, [&](auto completion) {
    mediaController_->GetTransportInfo(deviceData_, std::move(completion));
  });
}

void CRVNMediaRenderer::getPositionInfo(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionGetPositionInfo, std::nullopt,
             [&](auto completion) { mediaController_->GetPositionInfo(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::getMediaInfo(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionGetMediaInfo, std::nullopt,
             [&](auto completion) { mediaController_->GetMediaInfo(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::getProtocolInfo(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  sendAction(task, CRVNRendererUPnPAction::ActionGetProtocolInfo, std::nullopt,
             [&](auto completion) { mediaController_->GetProtocolInfo(deviceData_, std::move(completion)); });
}

void CRVNMediaRenderer::setVolume(const std::shared_ptr<CRVNMediaRendererTask>& task, float volume) {
  if (!deviceData_) return;
  if (!sendRenderingControl(task, CRVNRendererUPnPAction::ActionSetVolume, format("%f", volume),
                            [&](auto completion) {
                              return mediaController_->SetVolume(deviceData_, volume, std::move(completion));
                            })) {
    rendererDevice_->setCanControlVolume(false);
    task->onSetVolumeResult();
  }
}

void CRVNMediaRenderer::setMute(const std::shared_ptr<CRVNMediaRendererTask>& task, bool mute) {
  if (!deviceData_) return;
  mute_ = mute;
  if (!sendRenderingControl(task, CRVNRendererUPnPAction::ActionSetMute, std::string(mute ? "ON" : "OFF"),
                            [&](auto completion) {
                              return mediaController_->SetMute(deviceData_, mute, std::move(completion));
                            })) {
    rendererDevice_->setCanMute(false);
    task->onSetMuteResult();
  }
}

void CRVNMediaRenderer::getVolume(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (!deviceData_) return;
  if (!sendRenderingControl(
          task, CRVNRendererUPnPAction::ActionGetVolume, std::nullopt,
          [&](auto completion) { return mediaController_->GetVolume(deviceData_, std::move(completion)); })) {
    rendererDevice_->setCanControlVolume(false);
    task->onGetVolumeResult(0);
  }
}

void CRVNMediaRenderer::getMute(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (!deviceData_) {
    // Without UPnP control there is nothing to read; the task goes on as if unmuted.
    task->onGetMuteResult(false);
    return;
  }
  if (!sendRenderingControl(task, CRVNRendererUPnPAction::ActionGetMute, std::nullopt, [&](auto completion) {
        return mediaController_->GetMute(deviceData_, std::move(completion));
      })) {
    rendererDevice_->setCanMute(false);
    task->onGetMuteResult(false);
  }
}

void CRVNMediaRenderer::timeoutError(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  CRVNLog(this, format("taskTimeoutError:lastActionSend: %s", task->lastActionSent().c_str()));
  CRVNLog(this, format("taskState %lu: : taskType %s", static_cast<unsigned long>(task->taskState()),
                       task->taskTypeString().c_str()));
  CRVNRendererEngineHost::current()->handleActionResponseTimeout(deviceData_, rendererDevice_);
}

void CRVNMediaRenderer::forwardErrorToEnclosingApp(CRVNPlaybackFailureCode code) {
  CRVNRendererEngineHost::current()->playbackFailedWithError(static_cast<int32_t>(code));
}

// Polls.

void CRVNMediaRenderer::didUpdateRendererState() {
  auto host = CRVNRendererEngineHost::current();
  host->updateTransportStatus(state_->transportStatus());
  if (state_->trackURIChanged()) {
    const std::string trackURI = state_->trackURI();
    CRVNLog(this, format("[UPnP]: -- AVTransportService (%s) update - CurrentTrackURI: %s",
                         friendlyName().c_str(), trackURI.c_str()));
    if (trackURI != currentURI_) {
      updateCurrentMediaItem();
      currentURI_ = trackURI;
    } else if (currentMediaItem_ && currentMediaItem_->mainResource()->duration() == 0) {
      currentMediaItem_->mainResource()->setDuration(int64_t(state_->trackDuration()));
    }
  }
  if (state_->transportStateChanged() || state_->transportStatusChanged()) {
    CRVNLog(this,
            format("[UPnP]: -- AVTransportService (%s) update - TransportState: %s, TransportStatus: %s",
                   friendlyName().c_str(), state_->transportStateString().c_str(),
                   text(state_->transportStatusString())));
    CRVNLog(this,
            format("CurrentMediaItem is HLS Proxy %s",
                   currentMediaItem_ && currentMediaItem_->mainResource()->isHLSProxy() ? "YES" : "NO"));
  }
  checkBuffering();
  checkTaskAccomplished();
  const auto transport = state_->transportState();
  if (transport == CRVNTransportState::Playing || transport == CRVNTransportState::NoMediaPresent ||
      (transport == CRVNTransportState::Transitioning && isRetryFlagSet_))
    isRetryFlagSet_ = false;
  if (state_->transportStatus() != CRVNTransportStatus::ErrorOccurred && !isRetryFlagSet_) {
    if (transport == CRVNTransportState::Stopped) isStopRetry_ = false;
    CRVNNotifications::Post(CRVN_DEVICE_STATE_CHANGED,
                            std::static_pointer_cast<CRVNRenderer>(shared_from_this()), true);
  }
  if (auto list = playlist()) list->setCurrentTrackPosition(state_->trackPosition());
  checkEndOfHLSItem();
}

void CRVNMediaRenderer::updateCurrentMediaItem() {
  const std::string trackURI = state_->trackURI();
  const std::string metadata = state_->trackMetadata();
  if (!lastRequestedURI_.empty() && lastRequestedURI_ == trackURI) {
    currentMediaItem_ = lastRequestedMediaItem_;
    CRVNLog(this, "the current media item is the last requested media item");
  } else if (!metadata.empty()) {
    currentMediaItem_ = CRVNMediaItemDLNA::initWithMetadata(metadata);
    if (currentMediaItem_) currentMediaItem_->setShareable(false);
    CRVNLog(this, "getting current media item from metadata");
  } else {
    currentMediaItem_ = nullptr;
    CRVNLog(this, "empty metadata");
  }
  CRVNLog(this,
          format("mediaItem title: %s", currentMediaItem_ ? text(currentMediaItem_->title()) : "(null)"));
}

CRVNRendererErrorState CRVNMediaRenderer::getErrorState() const {
  switch (state_->transportStatus()) {
    case CRVNTransportStatus::ErrorOccurred:
      return isWorkaroundEnabled("XBMCPictureDisplayBug") ? CRVNRendererErrorState::NoError
                                                          : CRVNRendererErrorState::DeviceError;
    case CRVNTransportStatus::URI:
      return CRVNRendererErrorState::ContentNotPlayable;
    default:
      return CRVNRendererErrorState::NoError;
  }
}

void CRVNMediaRenderer::handleInitalisationComplete() {
  taskManager_->setPollingTimeInteval(currentMediaItem_);
  taskManager_->startPollingTimer();
  auto host = CRVNRendererEngineHost::current();
  if (auto stored = host->storedPlaylistForMediaRenderer(uuid())) {
    setMediaItemList(stored);
    playCurrent();
    host->clearPlaybackInfoForRenderer(uuid());
    taskToFinish_ = TaskType::TaskTypePlaybackFinished;
  }
  initializing_ = false;
  lastError_ = CRVNRendererErrorState::NoError;
}

void CRVNMediaRenderer::checkTaskAccomplished() {
  if (initializing_) return handleInitalisationComplete();
  const auto error = getErrorState();
  const auto transport = state_->transportState();
  const auto host = CRVNRendererEngineHost::current();
  if (error != CRVNRendererErrorState::NoError && lastError_ == CRVNRendererErrorState::NoError) {
    stopProxyResponseTimer();
    if (retryCount_ >= kMaxRetries || transport == CRVNTransportState::Stopped ||
        error == CRVNRendererErrorState::DeviceError) {
      if (taskToFinish_ == TaskType::TaskTypePlaybackFinished)
        forwardErrorToEnclosingApp(CRVNPlaybackFailureCode::PlaybackFailed);
      else if (taskToFinish_ == TaskType::TaskTypePlayback)
        forwardErrorToEnclosingApp(CRVNPlaybackFailureCode::PlaybackStartFailed);
      if (error == CRVNRendererErrorState::DeviceError) {
        CRVNCommon::showAlertWithType(1, "Error occurred on device.",
                                      "Please try again or reset your play-out device.", nullptr, "OK");
        retryCount_ = 0;
        lastError_ = CRVNRendererErrorState::DeviceError;
      } else {
        CRVNCommon::showAlertWithType(1, "Device cannot play the content.",
                                      "Please try again or choose another piece of content.", nullptr, "OK");
      }
    } else {
      CRVNLog(this, format("RETRYING: %d", retryCount_));
      playlistItemReady(currentMediaItem_, true);
      ++retryCount_;
    }
  } else if (error == CRVNRendererErrorState::NoError) {
    const auto awaited = taskToFinish_;
    switch (transport) {
      case CRVNTransportState::Playing:
        stopProxyResponseTimer();
        if (awaited == TaskType::TaskTypePlayback || awaited == TaskType::TaskTypeInit) {
          CRVNLog(this, "CRVNMediaRenderer: PLAYING");
          NotificationCenter::defaultCenter().post(Notification("CorvaneTVPlaybackStarted"));
          taskToFinish_ = TaskType::TaskTypePlaybackFinished;
        } else if (awaited == TaskType::TaskTypeSeek || awaited == TaskType::TaskTypePause ||
                   awaited == TaskType::TaskTypeVolume || awaited == TaskType::TaskTypeMute) {
          taskToFinish_ = TaskType::TaskTypePlaybackFinished;
        }
        break;
      case CRVNTransportState::Paused:
        if (awaited == TaskType::TaskTypePause || awaited == TaskType::TaskTypeInit) {
          CRVNLog(this, "CRVNMediaRenderer: PAUSED");
          taskToFinish_ = TaskType::TaskTypeUnknown;
        }
        break;
      case CRVNTransportState::Stopped:
      case CRVNTransportState::NoMediaPresent:
        if (awaited == TaskType::TaskTypePlaybackFinished &&
            state_->transportStatus() != CRVNTransportStatus::Prepare) {
          CRVNLog(this, "CRVNMediaRenderer: STOPPED, NOT PREPARE");
          usingProxy_ = false;
          taskToFinish_ = TaskType::TaskTypeUnknown;
          NotificationCenter::defaultCenter().post(Notification("CorvaneTVDidStopPlayingContent"));
          auto list = playlist();
          const int32_t autoplay = list ? static_cast<int32_t>(list->autoplay()) : 0;
          if (autoplay == 2) {
            CRVNLog(this, "CRVNMediaRenderer: PLAY NEXT");
            playNext();
          } else if (autoplay == 1) {
            CRVNLog(this, "CRVNMediaRenderer: PLAY AGAIN");
            playCurrent();
          } else if (autoplay == 3 && list->count() > 0) {
            CRVNLog(this, "CRVNMediaRenderer: PLAY RANDOM");
            const uint32_t draw = randomSource_ ? randomSource_() : std::random_device{}();
            playAtIndex(int64_t(draw % uint64_t(list->count())));
          } else {
            // Also a random pick from an empty playlist: there is nothing to play.
            CRVNLog(this, "CRVNMediaRenderer: STOP WITH LOGO FORCED");
            if (speaksForThePlay())
              NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
          }
        } else if (awaited == TaskType::TaskTypeInit) {
          taskToFinish_ = TaskType::TaskTypeUnknown;
        } else if (awaited == TaskType::TaskTypePlayback && isWorkaroundEnabled("XBMCPictureDisplayBug")) {
          CRVNLog(this, "CRVNMediaRenderer: XBMC workaround, taskToFinish: PLAYBACK");
          taskToFinish_ = TaskType::TaskTypeUnknown;
        }
        break;
      case CRVNTransportState::Transitioning:
        if (awaited == TaskType::TaskTypePlayback) startProxyResponseTimer(kProxyWatchdogInterval);
        CRVNLog(this, "TRANSITIONING");
        break;
      default:
        break;
    }
  }
  lastError_ = error;
}

void CRVNMediaRenderer::checkBuffering() {
  std::lock_guard lock(mutex_);
  const bool wasBuffering = state_->isBuffering();
  const auto transport = state_->transportState();
  bool buffering = false;
  if (transport == CRVNTransportState::Stopped || neverBuffering_) {
    buffering = false;
  } else if (!currentMediaItem_ || currentMediaItem_->mediaType() == CRVNMediaType::Photo ||
             currentMediaItem_->mediaType() == CRVNMediaType::Unknown) {
    buffering = transport == CRVNTransportState::Transitioning;
  } else if (state_->trackPosition() == 0) {
    buffering = true;
  } else {
    const double position = state_->trackPosition();
    const auto now = currentClock()->now();
    if (position != lastTrackPosition_) {
      lastTrackPosition_ = position;
      lastStateUpdateTime_ = now;
    } else if (now - lastStateUpdateTime_ >= seconds(1.0) && transport == CRVNTransportState::Playing) {
      buffering = true;
    }
  }
  if (buffering != wasBuffering) {
    state_->setIsBuffering(buffering);
    CRVNNotifications::Post(CRVN_MEDIA_RENDERER_BUFFERING_CHANGED,
                            std::static_pointer_cast<CRVNRenderer>(shared_from_this()), true);
  }
}

void CRVNMediaRenderer::checkEndOfHLSItem() {
  if (!currentMediaItem_) return;
  auto resource = currentMediaItem_->mainResource();
  const int64_t duration = resource->duration();
  if (duration <= 0 || state_->trackPosition() < double(duration - 1) || !resource->isHLSProxy()) return;
  CRVNLog(this, "will stop HLS");
  currentMediaItem_ = nullptr;
  shouldStopHLSPlayback_ = true;
  hlsStopTimer_.cancel();
  std::weak_ptr<CRVNMediaRenderer> weak = weak_from_this();
  hlsStopTimer_ = mainQueue().after(seconds(kHLSStopDelay), [weak] {
    auto renderer = weak.lock();
    if (!renderer || !renderer->shouldStopHLSPlayback_) return;
    renderer->addStopTask();
    if (renderer->speaksForThePlay())
      NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
    renderer->shouldStopHLSPlayback_ = false;
  });
}

// Proxy watchdog.

void CRVNMediaRenderer::startProxyResponseTimer(double interval) {
  if (!usingProxy_) return;
  CRVNLog(this, "Start requested");
  if (proxyTimerStarted_) return;
  proxyResponseTimer_.cancel();
  proxyStartInterval_ = interval;
  std::weak_ptr<CRVNMediaRenderer> weak = weak_from_this();
  proxyResponseTimer_ = mainQueue().after(seconds(interval), [weak] {
    if (auto renderer = weak.lock()) renderer->proxyResponseTimeout();
  });
  proxyTimerStarted_ = true;
  CRVNLog(this, format("Start proxy response timer %f", interval));
}

void CRVNMediaRenderer::stopProxyResponseTimer() {
  if (!usingProxy_) return;
  CRVNLog(this, "Stop requested");
  if (!proxyResponseTimer_) return;
  proxyResponseTimer_.cancel();
  proxyResponseTimer_ = {};
  proxyTimerStarted_ = false;
  CRVNLog(this, "Stop proxy response timer");
}

void CRVNMediaRenderer::proxyResponseTimeout() {
  CRVNLog(this, "TIMEOUT: NO REQUEST FROM RENDERER");
  if (retryCount_ >= kMaxRetries) {
    mainQueue().async([] {
      CRVNRendererEngineHost::current()->alertHost(1, "Error occurred on device.",
                                                   "Please try again or reset your play-out device.");
    });
    retryCount_ = 0;
  } else {
    CRVNLog(this, format("RETRYING %d", retryCount_));
    playlistItemReady(currentMediaItem_, true);
    ++retryCount_;
  }
  proxyResponseTimer_ = {};
}

// Playlist.

std::shared_ptr<CRVNMediaItem> CRVNMediaRenderer::playlistCurrentItem() const {
  auto list = playlist();
  return list ? list->currentMediaItem() : nullptr;
}

void CRVNMediaRenderer::setMediaItemList(const std::shared_ptr<CRVNMediaItemList>& list) {
  std::lock_guard lock(mutex_);
  taskManager_->stopPollingTimer();
  if (playlist_) {
    playlist_->finish();
    playlist_.reset();
  }
  if (!list) return;
  if (auto playList = std::dynamic_pointer_cast<CRVNMediaPlayList>(list)) {
    playList->setDelegate(weak_from_this());
    playlist_ = playList;
  } else {
    auto item = list->itemAtIndex(list->currentMediaIndex());
    playlist_ = std::make_shared<CRVNMediaPlayList>(playlistTypeFor(item), rendererDevice_, weak_from_this());
    playlist_->setCurrentTrackPosition(0);
    playlist_->setMediaPlaylist(list);
  }
  auto host = CRVNRendererEngineHost::current();
  playlist_->setAutoplay(host->autoplay());
  host->setCurrentMediaPlaylist(playlist_);
}

void CRVNMediaRenderer::playCurrent() {
  if (auto list = playlist()) list->prepareCurrentItem();
}

void CRVNMediaRenderer::playNext() {
  if (auto list = playlist()) {
    list->setNext();
    list->prepareCurrentItem();
  }
}

void CRVNMediaRenderer::playPrevious() {
  if (auto list = playlist()) {
    list->setPrevious();
    list->prepareCurrentItem();
  }
}

void CRVNMediaRenderer::playAtIndex(int64_t index) {
  if (auto list = playlist()) {
    list->setAtIndex(index);
    list->prepareCurrentItem();
  }
}

void CRVNMediaRenderer::playlistItemReady(const std::shared_ptr<CRVNMediaItem>& item, bool ok) {
  auto list = playlist();
  if (!ok || !item || !list || item != list->currentMediaItem()) return;
  std::weak_ptr<CRVNMediaRenderer> weak = weak_from_this();
  mainQueue().async([weak, item, list] {
    auto renderer = weak.lock();
    if (!renderer) return;
    CRVNLog(renderer.get(), "add playback task from playCurrent");
    renderer->addPlaybackTask(item, 1, item->playbackOptions());
    if (list->currentTrackPosition() > 0 && list->seekAtStart()) {
      list->setSeekAtStart(false);
      renderer->addSeekTask();
    }
  });
  list->preparePrevious();
  if (playlist() == list)
    list->prepareNext();
  else
    CRVNLog(
        this,
        "CRVNMediaRenderer: PLAYLIST CHANGED WHILE PREPARING PREVIOUS OR NEXT MEDIAITEM! THIS IS CAUSED BY "
        "CRVNAsyncTask!");
}

void CRVNMediaRenderer::didReceiveNotification(const Notification& notification) {
  if (notification.name() == CRVN_SET_RENDERER_PLAYLIST) {
    CRVNLog(this, "CRVNMediaRenderer: SetRendererPlaylistNotification");
    if (CRVNRendererEngineHost::current()->currentMediaRenderer().get() != this || finishing()) return;
    CRVNLog(this, "CRVNMediaRenderer: SETTING PLAYLIST");
    std::shared_ptr<CRVNMediaItemList> list = notification.sharedObjectAs<CRVNMediaPlayList>();
    if (!list) list = notification.sharedObjectAs<CRVNMediaItemList>();
    setMediaItemList(list);
    playCurrent();
  } else if (notification.name() == CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION) {
    CRVNLog(this, "proxy passed by notification");
    if (state_->transportState() != CRVNTransportState::Transitioning) return;
    // The connection announces its proxy URL followed by the path it was asked for.
    const Value* requested = notification.userInfo().find("proxyURL");
    if (!requested || !requested->asString()) return;
    const std::string proxied = *requested->asString();
    CRVNLog(this, format("proxyURL: %s | currentURI: %s", proxied.c_str(), currentURI_.c_str()));
    if (currentURI_ == proxied) {
      CRVNLog(this, "URI is the same");
      stopProxyResponseTimer();
      startProxyResponseTimer(kProxyWatchdogInterval);
    }
  }
}

}  // namespace crvn

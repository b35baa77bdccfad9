#include "corvanetvsdk/CRVNDLNA/CRVNTaskManager.h"

#include "corvanetvsdk/CRVNCommon/CRVNCommon.h"
#include "corvanetvsdk/CRVNCommon/CRVNLocale.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/CRVNChangeVolumeTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNInitializationTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNPlaybackTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNPollingTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNRendererEngineHost.h"
#include "corvanetvsdk/CRVNDLNA/CRVNSeekTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNStopTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNToggleMuteTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNTogglePauseTask.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {
constexpr uint32_t kLocalNetworkFileFlag = 0x10;
}  // namespace

CRVNTaskManager::CRVNTaskManager(const std::shared_ptr<CRVNMediaRenderer>& renderer)
    : mediaRenderer_(renderer) {}

CRVNTaskManager::~CRVNTaskManager() { pollingTimer_.cancel(); }

void CRVNTaskManager::initPollingTask() {
  auto renderer = mediaRenderer_.lock();
  if (renderer && renderer->rendererDevice()->mrType() == CRVNRendererType::DLNA)
    pollingTask_ = std::make_shared<CRVNPollingTask>(renderer);
}

bool CRVNTaskManager::isPolled() const {
  auto renderer = mediaRenderer_.lock();
  if (!renderer || !pollingTask_) return false;
  return renderer->rendererDevice()->alias() != "FireTVOON";
}

std::shared_ptr<CRVNMediaRendererTask> CRVNTaskManager::currentTask() const {
  return taskQueue_.empty() ? nullptr : taskQueue_.front();
}

void CRVNTaskManager::append(std::shared_ptr<CRVNMediaRendererTask> task) {
  taskQueue_.push_back(std::move(task));
  runQueue();
}

void CRVNTaskManager::runQueue() {
  if (taskQueue_.size() == 1) startUpdate();
}

void CRVNTaskManager::addInitTask() {
  if (!isPolled()) return;
  append(std::make_shared<CRVNInitializationTask>(mediaRenderer_.lock()));
}

void CRVNTaskManager::addPlaybackTask(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                                      std::shared_ptr<const CRVNPlaybackOptions> options) {
  CRVNLog(this, "add playback task from taskManager");
  if (!item) {
    CRVNLog(this, "Attempt to add a playback task without a media item. Adding stop taks instead");
    return addStopTask();
  }
  pollingInterval_ = kFastPollingInterval;
  if (auto current = currentTask(); current && current->taskType() != TaskType::TaskTypeInit)
    current->setIsValid(false);
  removeAllTasksButCurrent();
  auto task = std::make_shared<CRVNPlaybackTask>(mediaRenderer_.lock(), std::move(options));
  if (item->isLocalNetworkFile()) flags |= kLocalNetworkFileFlag;
  task->setMediaItem(std::move(item));
  task->setFlags(flags);
  append(std::move(task));
}

void CRVNTaskManager::addSeekTask(double seconds) {
  auto task = std::make_shared<CRVNSeekTask>(mediaRenderer_.lock());
  task->setSeekPosition(seconds);
  append(std::move(task));
}

void CRVNTaskManager::addPauseTask() {
  if (taskOfTypeExists(TaskType::TaskTypePause)) return removeTaskOfType(TaskType::TaskTypePause);
  if (auto renderer = mediaRenderer_.lock()) renderer->setLastStateUpdateTimeToNow();
  append(std::make_shared<CRVNTogglePauseTask>(mediaRenderer_.lock()));
}

void CRVNTaskManager::addToggleMuteTask() {
  if (taskOfTypeExists(TaskType::TaskTypeMute)) return removeTaskOfType(TaskType::TaskTypeMute);
  append(std::make_shared<CRVNToggleMuteTask>(mediaRenderer_.lock()));
}

void CRVNTaskManager::addStopTask() {
  invalidateCurrentTask();
  removeAllTasksButCurrent();
  append(std::make_shared<CRVNStopTask>(mediaRenderer_.lock()));
}

void CRVNTaskManager::addChangeVolumeTask(float volume) {
  auto task = std::make_shared<CRVNChangeVolumeTask>(mediaRenderer_.lock());
  task->setTargetVolume(volume);
  append(std::move(task));
}

void CRVNTaskManager::actionsSent() {
  pollingInterval_ = kFastPollingInterval;
  startUpdate();
}

void CRVNTaskManager::startUpdate() {
  if (isPolled()) {
    if (!pollingTask_->isRunning()) {
      pollingTask_->clear();
      pollingTask_->start();
    }
    return;
  }
  startCurrentTask();
}

void CRVNTaskManager::startCurrentTask() {
  auto current = currentTask();
  if (!current || current->isRunning()) return;
  if (auto renderer = mediaRenderer_.lock()) renderer->setTaskToFinish(current->taskType());
  current->start();
}

void CRVNTaskManager::taskDidFinish(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (task->hasEnded()) return;  // a task ends once
  task->markEnded();
  task->stopActionResponseTimer();
  std::weak_ptr<CRVNTaskManager> weak = weak_from_this();
  mainQueue().async([weak, task] {
    if (auto manager = weak.lock()) manager->taskDidFinishOnMain(task);
  });
}

void CRVNTaskManager::taskDidFinishOnMain(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (task == pollingTask_) {
    handleUpdateFinish();
  } else {
    if (auto renderer = mediaRenderer_.lock()) setPollingTimeInteval(renderer->currentMediaItem());
    handleQueueTaskFinish(task);
  }
  if (finishing_) checkFinished();
}

void CRVNTaskManager::handleUpdateFinish() {
  const bool unauthorized = pollingTask_->isTaskGotUnauthorizedError();
  pollingTask_->clear();
  auto current = currentTask();
  auto renderer = mediaRenderer_.lock();
  if (!current) {
    if (renderer) setPollingTimeInteval(renderer->currentMediaItem());
    startPollingTimer();
  } else if (!current->isRunning()) {
    stopPollingTimer();
    pollingTask_->setIsValid(true);
    startCurrentTask();
  } else if (current->areActionsSent()) {
    if (unauthorized) {
      stopPollingTimer();
      if (renderer) renderer->finish();
    } else {
      startPollingTimer();
    }
  }
}

void CRVNTaskManager::handleQueueTaskFinish(const std::shared_ptr<CRVNMediaRendererTask>& task) {
  if (task == currentTask()) moveCurrentToDeadTasks();
  if (currentTask()) {
    startUpdate();
  } else if (task->taskType() == TaskType::TaskTypeStop) {
    if (auto renderer = mediaRenderer_.lock(); renderer && renderer->loggingOut()) renderer->finish();
  }
}

void CRVNTaskManager::moveCurrentToDeadTasks() {
  if (taskQueue_.empty()) return;
  auto task = taskQueue_.front();
  task->stopActionResponseTimer();
  deadTasks_.push_back(task);
  if (deadTasks_.size() > kMaxDeadTasks) deadTasks_.pop_front();
  taskQueue_.pop_front();
}

void CRVNTaskManager::handleErrorInTask(const std::shared_ptr<CRVNMediaRendererTask>& task, CRVNTaskErrorType,
                                        uint64_t code, const std::string& description) {
  CRVNLog(this, format("task error (code: %lu): %s", static_cast<unsigned long>(code), description.c_str()));
  auto renderer = mediaRenderer_.lock();
  auto device = renderer ? renderer->rendererDevice() : nullptr;
  if (code == 0) task->setActionFailureCount(task->actionFailureCount() + 1);
  if (device && device->productCap().value_or("").find("Y2013") != std::string::npos && code == 0 &&
      task->actionFailureCount() > 4) {
    task->setIsTaskGotUnauthorizedError(true);
    task->setActionFailureCount(0);
  }
  if (code == 401 && description == "Unauthorized") task->setIsTaskGotUnauthorizedError(true);
  auto host = CRVNRendererEngineHost::current();
  if (device) host->closeProxyConnectionsFromHost(device->host().value_or(""));

  std::string title;
  std::optional<std::string> message;
  if (const auto bar = description.find('|'); bar != std::string::npos) {
    title = description.substr(0, bar);
    message = description.substr(description.rfind('|') + 1);
  } else {
    title = CRVNLocale::GetString("Error occurred");
    if (task->taskType() == TaskType::TaskTypePlayback) {
      std::string text = CRVNLocale::GetString(
          "There was a problem starting playback on %@. You may have to restart it and try again.");
      if (const auto at = text.find("%@"); at != std::string::npos)
        text.replace(at, 2, device ? device->friendlyName().value_or("") : "");
      message = text;
    }
  }
  CRVNLog(this, format("TASK ERROR, message shown to the user: %s", message.value_or("(null)").c_str()));
  const bool playback = task->taskType() == TaskType::TaskTypePlayback;
  std::weak_ptr<CRVNMediaRenderer> weakRenderer = renderer;
  mainQueue().async([weakRenderer, playback, title, message] {
    auto renderer = weakRenderer.lock();
    if (playback && renderer)
      renderer->forwardErrorToEnclosingApp(CRVNPlaybackFailureCode::PlaybackStartFailed);
    if (message) CRVNCommon::showAlertWithType(1, title, *message);
  });
  taskDidFinish(task);
}

void CRVNTaskManager::removeAllTasksButCurrent() {
  while (taskQueue_.size() > 1) {
    taskQueue_[1]->clear();
    taskQueue_.erase(taskQueue_.begin() + 1);
  }
  if (auto current = currentTask(); current && current->areActionsSent()) moveCurrentToDeadTasks();
}

void CRVNTaskManager::removeTaskOfType(TaskType type) {
  for (size_t i = taskQueue_.size(); i > 1; --i) {
    if (taskQueue_[i - 1]->taskType() != type) continue;
    taskQueue_[i - 1]->clear();
    taskQueue_.erase(taskQueue_.begin() + std::ptrdiff_t(i - 1));
  }
}

bool CRVNTaskManager::taskOfTypeExists(TaskType type) const {
  for (const auto& task : taskQueue_)
    if (task->taskType() == type) return true;
  return false;
}

void CRVNTaskManager::invalidateCurrentTask() {
  if (auto current = currentTask()) current->setIsValid(false);
}

void CRVNTaskManager::setPollingTimeInteval(CRVNMediaType mediaType) {
  pollingInterval_ = (mediaType == CRVNMediaType::Unknown || mediaType == CRVNMediaType::Photo)
                         ? kSlowPollingInterval
                         : kFastPollingInterval;
}

void CRVNTaskManager::setPollingTimeInteval(const std::shared_ptr<CRVNMediaItem>& item) {
  setPollingTimeInteval(item ? item->mediaType() : CRVNMediaType::Unknown);
}

void CRVNTaskManager::startPollingTimer() {
  pollingTimer_.cancel();
  if (finishing_) return;
  std::weak_ptr<CRVNTaskManager> weak = weak_from_this();
  pollingTimer_ = mainQueue().after(seconds(pollingInterval_), [weak] {
    if (auto manager = weak.lock()) manager->pollingTimerTimeOut();
  });
}

void CRVNTaskManager::stopPollingTimer() {
  if (pollingTask_) pollingTask_->setIsValid(false);
  pollingTimer_.cancel();
}

void CRVNTaskManager::checkFinished() {
  auto renderer = mediaRenderer_.lock();
  if (!renderer) return;
  if (pollingTask_ && pollingTask_->isTaskGotUnauthorizedError()) {
    auto device = renderer->rendererDevice();
    Dict info;
    info.set("ErrorCode", Value(int64_t(401)));
    auto name = device->friendlyName();
    info.set("DeviceFriendlyName",
             Value(name ? *name : CRVNLocale::GetString("Denied the permission on your TV by mistake!")));
    info.set("DeviceProductCap", Value(device->productCap().value_or("")));
    NotificationCenter::defaultCenter().post(
        Notification("RendererUnauthorizedDeviceNotification", shared_from_this(), std::move(info)));
    CRVNLog(this, "Received 401 Unauthorized!! User denied the connection!!!");
    pollingTask_->setIsTaskGotUnauthorizedError(false);
  }
  if (taskQueue_.empty() && pollingTask_ && pollingTask_->areActionsSent()) renderer->finished();
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/CRVNMediaRenderer.h"
#include "corvanetvsdk/CRVNDLNA/CRVNTaskManager.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPActions.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/Format.h"

namespace crvn {

CRVNMediaRendererTask::CRVNMediaRendererTask(const std::shared_ptr<CRVNMediaRenderer>& renderer)
    : mediaRenderer_(renderer), taskManager_(renderer ? renderer->taskManager() : nullptr) {}

CRVNMediaRendererTask::~CRVNMediaRendererTask() { actionResponseTimer_.cancel(); }

void CRVNMediaRendererTask::start() {
  areActionsSent_ = false;
  ++taskState_;
}

void CRVNMediaRendererTask::actionsSent() {
  areActionsSent_ = true;
  stopActionResponseTimer();
  if (auto manager = taskManager()) manager->actionsSent();
}

void CRVNMediaRendererTask::stopActionResponseTimer() {
  actionResponseTimer_.cancel();
  actionResponseTimer_ = {};
}

void CRVNMediaRendererTask::startActionResponseTimer(double seconds) {
  stopActionResponseTimer();
  actionResponseInterval_ = seconds;
  std::weak_ptr<CRVNMediaRendererTask> weak = weak_from_this();
  actionResponseTimer_ = mainQueue().after(crvn::seconds(seconds), [weak] {
    if (auto task = weak.lock()) {
      task->actionResponseTimer_ = {};
      task->actionResponseTimeout();
    }
  });
}

void CRVNMediaRendererTask::actionResponseTimeout() {
  if (!isValid() || hasEnded()) return;
  if (auto renderer = mediaRenderer()) renderer->timeoutError(shared_from_this());
  reportError(CRVNTaskErrorType::ActionResponseTimeout, 0, "Timeout");
}

void CRVNMediaRendererTask::handleError(uint64_t code, const std::string& description) {
  stopActionResponseTimer();
  reportError(CRVNTaskErrorType::ActionError, code, description);
}

void CRVNMediaRendererTask::handleActionResponseError(uint64_t code, const std::string& description) {
  stopActionResponseTimer();
  reportError(CRVNTaskErrorType::ActionResponseError, code, description);
}

void CRVNMediaRendererTask::handleTimeout() {
  stopActionResponseTimer();
  reportError(CRVNTaskErrorType::KitTimeout, 1, "");
}

void CRVNMediaRendererTask::handleTaskInvalid() {
  stopActionResponseTimer();
  finishTask();
}

void CRVNMediaRendererTask::failUnsendableAction(const std::string& description) {
  CRVNLog(this, format("%s cannot be sent: %s", taskTypeString().c_str(), description.c_str()));
  stopActionResponseTimer();
  reportError(CRVNTaskErrorType::ActionError, 0, description);
}

void CRVNMediaRendererTask::reportError(CRVNTaskErrorType type, uint64_t code,
                                        const std::string& description) {
  if (auto manager = taskManager()) manager->handleErrorInTask(shared_from_this(), type, code, description);
}

void CRVNMediaRendererTask::finishTask() {
  if (auto manager = taskManager()) manager->taskDidFinish(shared_from_this());
}

void CRVNMediaRendererTask::setNextAction(CRVNRendererUPnPAction action,
                                          const std::optional<std::string>& info) {
  lastActionSent_ = CRVNRendererUPnPActions::nameForAction(action, info).value_or("ActionUnknown");
  auto renderer = mediaRenderer();
  startActionResponseTimer(renderer ? renderer->timeoutForAction(action)
                                    : CRVNRendererUPnPActions::defaultTimeoutForAction(action));
}

void CRVNMediaRendererTask::clear() {
  stopActionResponseTimer();
  areActionsSent_ = true;
  isValid_ = true;
  ended_ = false;
  taskState_ = 0;
}

std::string CRVNMediaRendererTask::taskTypeString(TaskType type) {
  switch (type) {
    case TaskType::TaskTypeUnknown:
      return "TaskTypeUnknown";
    case TaskType::TaskTypeUpdate:
      return "TaskTypeUpdate";
    case TaskType::TaskTypePlayback:
      return "TaskTypePlayback";
    case TaskType::TaskTypeSeek:
      return "TaskTypeSeek";
    case TaskType::TaskTypePause:
      return "TaskTypePause";
    case TaskType::TaskTypeInit:
      return "TaskTypeInit";
    case TaskType::TaskTypeDeinit:
      return "TaskTypeDeinit";
    case TaskType::TaskTypeVolume:
      return "TaskTypeVolume";
    case TaskType::TaskTypeMute:
      return "TaskTypeMute";
    case TaskType::TaskTypePlaybackFinished:
      return "TaskTypePlaybackFinished";
    case TaskType::TaskTypeStop:
      return "TaskTypeStop";
  }
  return format("UnknownType %d", static_cast<int>(type));
}

std::string CRVNMediaRendererTask::description() const {
  return format("<%s: %p, %s>", className(), static_cast<const void*>(this), isValid() ? "valid" : "INVALID");
}

}  // namespace crvn

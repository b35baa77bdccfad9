#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererUPnPAction.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class CRVNMediaRenderer;
class CRVNTaskManager;

enum class TaskType : int32_t {
  TaskTypeUnknown = -1,
  TaskTypeUpdate = 0,
  TaskTypePlayback = 1,
  TaskTypeSeek = 2,
  TaskTypePause = 3,
  TaskTypeInit = 4,
  TaskTypeDeinit = 5,
  TaskTypeVolume = 6,
  TaskTypeMute = 7,
  TaskTypePlaybackFinished = 8,
  TaskTypeStop = 9,
};

enum class CRVNTaskErrorType : int32_t {
  ActionError = 0,
  NoMediaItem = 1,
  UnresolvedMediaURL = 2,
  KitTimeout = 3,
  ActionResponseTimeout = 4,
  ActionResponseError = 5,
};

// One unit of a renderer's work: it sends its UPnP actions through the
// renderer, takes their answers in the result callbacks and ends by telling
// its task manager taskDidFinish. A task that is no longer wanted is marked
// invalid and ends at its next answer. Tasks live on the main queue: the
// renderer hands every answer there. Each action it sends arms the task's
// action-response timer, which the task owns and cancels.
class CRVNMediaRendererTask : public std::enable_shared_from_this<CRVNMediaRendererTask> {
 public:
  static constexpr const char* kClassName = "CRVNMediaRendererTask";

  explicit CRVNMediaRendererTask(const std::shared_ptr<CRVNMediaRenderer>& renderer);
  virtual ~CRVNMediaRendererTask();
  CRVNMediaRendererTask(const CRVNMediaRendererTask&) = delete;
  CRVNMediaRendererTask& operator=(const CRVNMediaRendererTask&) = delete;

  std::shared_ptr<CRVNMediaRenderer> mediaRenderer() const { return mediaRenderer_.lock(); }
  std::shared_ptr<CRVNTaskManager> taskManager() const { return taskManager_.lock(); }
  virtual TaskType taskType() const { return TaskType::TaskTypeUnknown; }
  virtual const char* className() const { return kClassName; }

  virtual void start();

  // Result callbacks of the UPnP actions; empty here.
  virtual void onSetAVTransportURIResult() {}
  virtual void onPlayResult() {}
  virtual void onStopResult() {}
  virtual void onPauseResult() {}
  virtual void onSeekResult() {}
  virtual void onGetCurrentTransportActionsResult() {}
  virtual void onGetTransportInfoResult(const std::string& /*state*/, const std::string& /*status*/,
                                        int64_t /*speed*/) {}
  virtual void onGetPositionInfoResult(int64_t /*track*/, const std::string& /*trackURI*/,
                                       const std::string& /*trackMetadata*/, double /*trackDuration*/,
                                       double /*trackPosition*/) {}
  virtual void onGetMediaInfoResult(const std::string& /*currentURI*/,
                                    const std::string& /*currentMetadata*/) {}
  virtual void onGetProtocolInfoResult(const std::string& /*sources*/, const std::string& /*sinks*/) {}
  virtual void onSetVolumeResult() {}
  virtual void onSetMuteResult() {}
  virtual void onGetVolumeResult(float /*volume*/) {}
  virtual void onGetMuteResult(bool /*mute*/) {}

  void actionsSent();
  bool areActionsSent() const { return areActionsSent_; }
  void stopActionResponseTimer();
  virtual void startActionResponseTimer(double seconds);
  virtual void actionResponseTimeout();

  virtual void handleError(uint64_t code, const std::string& description);
  virtual void handleActionResponseError(uint64_t code, const std::string& description);
  virtual void handleTimeout();
  void handleTaskInvalid();
  // An action that can never go out (no device handle, a family switched
  // off, an unknown action word): the task ends at once with that error.
  void failUnsendableAction(const std::string& description);

  bool isRunning() const { return taskState_ != 0; }
  // Set once the task has told its task manager it ended; answers that come
  // later are dropped. clear() readies a reused task again.
  bool hasEnded() const { return ended_; }
  void markEnded() { ended_ = true; }
  void setNextAction(CRVNRendererUPnPAction action, const std::optional<std::string>& info = std::nullopt);
  void clear();

  static std::string taskTypeString(TaskType type);
  std::string taskTypeString() const { return taskTypeString(taskType()); }
  std::string description() const;

  uint64_t taskState() const { return taskState_; }
  void setTaskState(uint64_t state) { taskState_ = state; }
  void addTaskState() { ++taskState_; }
  bool isValid() const { return isValid_; }
  void setIsValid(bool valid) { isValid_ = valid; }
  const std::string& lastActionSent() const { return lastActionSent_; }
  void setLastActionSent(std::string action) { lastActionSent_ = std::move(action); }
  bool isTaskGotUnauthorizedError() const { return isTaskGotUnauthorizedError_; }
  void setIsTaskGotUnauthorizedError(bool flag) { isTaskGotUnauthorizedError_ = flag; }
  int32_t actionFailureCount() const { return actionFailureCount_; }
  void setActionFailureCount(int32_t count) { actionFailureCount_ = count; }
  double actionResponseInterval() const { return actionResponseInterval_; }

 protected:
  // Reports the error to the task manager's central handling, which ends the task.
  void reportError(CRVNTaskErrorType type, uint64_t code, const std::string& description);
  // Ends the task through its task manager.
  void finishTask();

 private:
  std::weak_ptr<CRVNMediaRenderer> mediaRenderer_;
  std::weak_ptr<CRVNTaskManager> taskManager_;
  uint64_t taskState_ = 0;
  Cancelable actionResponseTimer_;
  double actionResponseInterval_ = 0;
  std::atomic<bool> isValid_{true};
  bool areActionsSent_ = false;
  bool ended_ = false;
  bool isTaskGotUnauthorizedError_ = false;
  int32_t actionFailureCount_ = 0;
  std::string lastActionSent_;
};

}  // namespace crvn

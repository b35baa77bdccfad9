#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "corvanetvsdk/CRVNDLNA/CRVNMediaRendererTask.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaItem.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNMediaType.h"
#include "corvanetvsdk/CRVNModel/MediaItems/CRVNPlaybackOptions.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

class CRVNPollingTask;

// A renderer's serial queue of tasks: the head is the running task, the
// others wait. A DLNA renderer also has one reusable polling task, run
// between and during queue tasks and on a one-shot polling timer (0.1 s
// while media plays, 5 s for photos and when nothing plays). Every task ends
// through taskDidFinish, whose bookkeeping runs on the main queue. The task
// manager lives on the main queue.
class CRVNTaskManager : public std::enable_shared_from_this<CRVNTaskManager> {
 public:
  static constexpr const char* kClassName = "CRVNTaskManager";
  static constexpr double kFastPollingInterval = 0.1;
  static constexpr double kSlowPollingInterval = 5.0;
  static constexpr size_t kMaxDeadTasks = 2;

  explicit CRVNTaskManager(const std::shared_ptr<CRVNMediaRenderer>& renderer);
  ~CRVNTaskManager();
  CRVNTaskManager(const CRVNTaskManager&) = delete;
  CRVNTaskManager& operator=(const CRVNTaskManager&) = delete;

  void initPollingTask();
  std::shared_ptr<CRVNMediaRendererTask> currentTask() const;
  std::shared_ptr<CRVNPollingTask> pollingTask() const { return pollingTask_; }

  void addInitTask();
  void addPlaybackTask(std::shared_ptr<CRVNMediaItem> item, uint32_t flags,
                       std::shared_ptr<const CRVNPlaybackOptions> options);
  void addSeekTask(double seconds);
  void addPauseTask();
  void addToggleMuteTask();
  void addStopTask();
  void addChangeVolumeTask(float volume);
  void addUpdateTask() { startUpdate(); }

  void actionsSent();
  // Hands the task's end to the main queue.
  void taskDidFinish(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void handleErrorInTask(const std::shared_ptr<CRVNMediaRendererTask>& task, CRVNTaskErrorType type,
                         uint64_t code, const std::string& description);

  void removeAllTasksButCurrent();
  void removeTaskOfType(TaskType type);
  bool taskOfTypeExists(TaskType type) const;
  void invalidateCurrentTask();
  void setPollingTimeInteval(CRVNMediaType mediaType);
  void setPollingTimeInteval(const std::shared_ptr<CRVNMediaItem>& item);
  double pollingInterval() const { return pollingInterval_; }
  void startPollingTimer();
  void stopPollingTimer();
  void pollingTimerTimeOut() { startUpdate(); }
  void startUpdate();

  bool finishing() const { return finishing_; }
  void setFinishing(bool finishing) { finishing_ = finishing; }
  void checkFinished();

  size_t queueCount() const { return taskQueue_.size(); }
  size_t deadTaskCount() const { return deadTasks_.size(); }
  bool isPolled() const;

 private:
  void runQueue();
  void taskDidFinishOnMain(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void handleUpdateFinish();
  void handleQueueTaskFinish(const std::shared_ptr<CRVNMediaRendererTask>& task);
  void moveCurrentToDeadTasks();
  void startCurrentTask();
  void append(std::shared_ptr<CRVNMediaRendererTask> task);

  std::weak_ptr<CRVNMediaRenderer> mediaRenderer_;
  std::deque<std::shared_ptr<CRVNMediaRendererTask>> taskQueue_;
  std::deque<std::shared_ptr<CRVNMediaRendererTask>> deadTasks_;
  Cancelable pollingTimer_;
  std::shared_ptr<CRVNPollingTask> pollingTask_;
  bool finishing_ = false;
  double pollingInterval_ = kFastPollingInterval;
};

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastStoppedStart.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<ChromecastStoppedStart> ChromecastStoppedStart::take(
    std::shared_ptr<OCDeviceManager> manager, std::shared_ptr<OCDefaultMediaReceiverController> receiver,
    std::shared_ptr<const ChromecastStartProgress> progress) {
  std::shared_ptr<ChromecastStoppedStart> stopped(
      new ChromecastStoppedStart(std::move(manager), std::move(receiver), std::move(progress)));
  stopped->manager_->setDelegate(stopped->weak_from_this());
  // The receiver channel reports on the work queue: it changes hands there,
  // between two of its reports.
  stopped->manager_->executeWork([stopped] { stopped->begin(); });
  return stopped;
}

ChromecastStoppedStart::ChromecastStoppedStart(std::shared_ptr<OCDeviceManager> manager,
                                               std::shared_ptr<OCDefaultMediaReceiverController> receiver,
                                               std::shared_ptr<const ChromecastStartProgress> progress)
    : manager_(std::move(manager)), receiver_(std::move(receiver)), progress_(std::move(progress)) {}

void ChromecastStoppedStart::begin() {
  if (receiver_) {
    receiver_->setDelegate(
        std::static_pointer_cast<OCDefaultMediaReceiverControllerDelegate>(shared_from_this()));
    launched_ = receiver_->applicationHasLaunched();
  }
  loadAnswered_ = progress_->loadAnswered;
  if (!awaitsAnswer()) return finish();
  CRVNLog(this, format("The start was stopped while the receiver had not answered its %s yet: "
                       "the STOP follows the answer",
                       progress_->loadSent ? "LOAD" : "LAUNCH"));
  std::weak_ptr<ChromecastStoppedStart> weak = weak_from_this();
  answerLimit_ = manager_->workQueue()->after(kAnswerLimit, [weak] {
    auto self = weak.lock();
    if (!self) return;
    CRVNLog(self.get(), "WARNING: the receiver did not answer; it is stopped all the same");
    self->finish();
  });
}

bool ChromecastStoppedStart::awaitsAnswer() const {
  return (progress_->launchSent && !launched_) || (progress_->loadSent && !loadAnswered_);
}

void ChromecastStoppedStart::finish() {
  if (finishing_) return;
  finishing_ = true;
  answerLimit_.cancel();
  // The media, then the application that was launched for it.
  if (loadAnswered_ && receiver_) receiver_->stop();
  if (launched_ || progress_->launchSent) manager_->stopApplication();
  manager_->setDelegate({});
  manager_->disconnect();
  // Finished once the work queue has taken the STOPs and the close: a quit
  // that waits for it closes the connection behind them. (A task queued from
  // another thread may run before those this one queues.)
  std::weak_ptr<ChromecastStoppedStart> weak = weak_from_this();
  manager_->executeWork([weak] {
    if (auto self = weak.lock()) self->markFinished();
  });
}

void ChromecastStoppedStart::markFinished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
}

bool ChromecastStoppedStart::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool ChromecastStoppedStart::finishBeforeQuit(Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(mutex_);
    if (!finishedChanged_.wait_until(lock, deadline, [this] { return finished_; })) return false;
  }
  const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
  return manager_->closeAfterWrites(std::max(left, Duration::zero()));
}

void ChromecastStoppedStart::deviceManagerDidConnect(OCDeviceManager&) {
  if (!awaitsAnswer()) finish();
}

void ChromecastStoppedStart::deviceManagerDidFailToConnectWithError(OCDeviceManager&,
                                                                    const std::optional<OCError>&) {
  // The connection is gone: nothing can be sent on it any more.
  finishing_ = true;
  answerLimit_.cancel();
  markFinished();
}

void ChromecastStoppedStart::applicationDidLaunchSuccessfully() {
  launched_ = true;
  if (!awaitsAnswer()) finish();
}

void ChromecastStoppedStart::mediaDidLoadSuccessfully(int64_t) {
  loadAnswered_ = true;
  if (!awaitsAnswer()) finish();
}

}  // namespace crvn

#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// How far the start of a Cast session has gone: what was sent to the
// receiver, and whether it answered the LOAD. One per connection; the flags
// are set on the main queue (sent) and on the connection's work queue
// (answered).
struct ChromecastStartProgress {
  std::atomic<bool> launchSent{false};
  std::atomic<bool> loadSent{false};
  std::atomic<bool> loadAnswered{false};
};

// The Cast session of a play request that was stopped before the receiver
// had answered its LOAD. The controller hands the connection over and
// forgets it, so that the next play request connects anew at once; this
// object then stops on the receiver what the session had asked of it. A
// LAUNCH or a LOAD still unanswered is followed by the STOP once its answer
// lands (before that the receiver has nothing to stop, and would go on to
// start it), a bounded wait; the connection then closes. It posts nothing:
// the device layer has been told of the stop already, and may be running a
// newer session by then.
class ChromecastStoppedStart : public OCDeviceManagerDelegate,
                               public OCDefaultMediaReceiverControllerDelegate,
                               public std::enable_shared_from_this<ChromecastStoppedStart> {
 public:
  static constexpr const char* kClassName = "ChromecastStoppedStart";
  // How long an answer to a LAUNCH or a LOAD is waited for.
  static constexpr Duration kAnswerLimit = std::chrono::seconds(10);

  // Takes the connection over (its receiver channel may be none, before the
  // connection is up) and begins on its work queue.
  static std::shared_ptr<ChromecastStoppedStart> take(
      std::shared_ptr<OCDeviceManager> manager, std::shared_ptr<OCDefaultMediaReceiverController> receiver,
      std::shared_ptr<const ChromecastStartProgress> progress);

  // The STOPs are sent and the connection is closing.
  bool isFinished() const;
  // Waits (real time, at most `limit`) until it is finished and the
  // connection has written what was queued and closed; for the quit.
  bool finishBeforeQuit(Duration limit);

  // OCDeviceManagerDelegate: a connection that comes up only now launched nothing.
  void deviceManagerDidConnect(OCDeviceManager& manager) override;
  void deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                              const std::optional<OCError>& error) override;
  // OCDefaultMediaReceiverControllerDelegate
  void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController&,
                                              const OCMediaReceiverStatus&) override {}
  void applicationFailedToLaunchWithError(const std::optional<Value>&) override {}
  void applicationDidLaunchSuccessfully() override;
  void mediaDidLoadSuccessfully(int64_t mediaSessionID) override;
  void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController&,
                                                   std::shared_ptr<const OCMediaStatus>) override {}

 private:
  ChromecastStoppedStart(std::shared_ptr<OCDeviceManager> manager,
                         std::shared_ptr<OCDefaultMediaReceiverController> receiver,
                         std::shared_ptr<const ChromecastStartProgress> progress);
  // On the work queue from here on.
  void begin();
  // Whether an answer the session waits for has not come yet.
  bool awaitsAnswer() const;
  // Sends the STOPs of what the receiver started, then closes the connection.
  void finish();
  void markFinished();

  const std::shared_ptr<OCDeviceManager> manager_;
  const std::shared_ptr<OCDefaultMediaReceiverController> receiver_;
  const std::shared_ptr<const ChromecastStartProgress> progress_;
  // Written on the work queue only.
  bool launched_ = false;
  bool loadAnswered_ = false;
  bool finishing_ = false;
  Cancelable answerLimit_;
  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

}  // namespace crvn

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/tvapps/RAZDeviceDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/values/Value.h"

namespace crvn {

class CorvaneTVDelegate;
class SerialQueue;

// Pushes the mirroring stream to a relay player: pulls framed CMAF fragments
// from the host delegate in a loop, cuts each pull into pieces of 10000
// bytes, wraps every piece as a Base64 "send" message to the player (or its
// proxy) and sends one queued message every 20 ms through the relay link.
// The queue is bounded: when the relay cannot keep up, whole pulls that have
// not begun to go out are dropped, oldest first, with one log line for each
// episode. The sending timer runs only while the loop runs and is not
// paused, and after a stop until the queue has drained.
class OONCMAFStreamer : public std::enable_shared_from_this<OONCMAFStreamer> {
 public:
  static constexpr const char* kClassName = "OONCMAFStreamer";
  static constexpr size_t kPieceSize = 10000;
  static constexpr uint64_t kMaxPullLength = 52428800;
  static constexpr Duration kSendInterval = std::chrono::milliseconds(20);
  // About 8 s of the relay's send rate (one piece per 20 ms).
  static constexpr size_t kMaxQueuedBytes = size_t(4) << 20;
  // How often a loop that cannot pull (no stream yet, engine idle) tries
  // again, and how often a pull that waits checks whether the engine went idle.
  static constexpr Duration kIdleRetryInterval = std::chrono::seconds(1);
  // One in so many pieces is logged.
  static constexpr int32_t kLogEveryPieces = 500;

  static std::shared_ptr<OONCMAFStreamer> initWithDelegate(std::weak_ptr<RAZDeviceDelegate> delegate,
                                                           std::string peer);
  virtual ~OONCMAFStreamer();
  OONCMAFStreamer(const OONCMAFStreamer&) = delete;
  OONCMAFStreamer& operator=(const OONCMAFStreamer&) = delete;

  // Starts the pull loop; a loop that runs already is not started twice, and
  // none starts while the host delegate does not answer this kind of pull.
  void readDataFromMirrorEngine();
  // Cuts the bytes into pieces and queues one message per piece.
  void postDataToWS(const Data& data);
  void postDataFragmentToWS(const uint8_t* piece, size_t length, bool isLast);

  std::string peer() const;
  void setPeer(std::string peer);
  const std::weak_ptr<RAZDeviceDelegate>& delegate() const { return delegate_; }
  int32_t messageSequenceNumber() const;
  bool isStopped() const { return stopped_.load(); }
  // Ends the pull loop; a pull in flight is abandoned and its data dropped.
  // Messages already queued are still sent.
  void setIsStopped(bool stopped);
  // While paused the loop makes no pull and nothing is sent.
  void setPaused(bool paused);
  bool isPaused() const { return paused_.load(); }

  // For the log and the benchmark.
  bool isPulling() const { return looping_.load(); }
  bool isSending() const;
  size_t queuedMessages() const;
  size_t queuedBytes() const;
  size_t peakQueuedBytes() const;
  uint64_t droppedMessages() const;

 protected:
  OONCMAFStreamer(std::weak_ptr<RAZDeviceDelegate> delegate, std::string peer);
  // The host delegate when it answers this kind of pull, else none.
  virtual CorvaneTVDelegate* pullingHost() const;
  // Makes one pull of the host delegate; false when the delegate does not
  // answer this kind of pull. The completion runs at most once.
  virtual bool pullOnce(std::function<void(Data)> completion);
  // True when the host delegate reports that the engine is idle.
  static bool engineIsIdle();

 private:
  struct Piece {
    Dict message;
    size_t bytes = 0;
    bool last = false;
  };
  void pullNext(uint64_t generation);
  void pullAnswered(uint64_t generation, uint64_t pull, Data data);
  void checkWaitingPull(uint64_t generation, uint64_t pull);
  void retryLater(uint64_t generation);
  void sendTick();
  void updateTimerLocked();
  void dropOldestLocked();
  void push(Piece piece);

  std::weak_ptr<RAZDeviceDelegate> delegate_;
  std::shared_ptr<SerialQueue> pullQueue_;

  std::atomic<bool> stopped_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> looping_{false};
  std::atomic<uint64_t> generation_{0};  // of the pull loop; bumped by stop and pause
  std::atomic<uint64_t> pullCounter_{0};
  std::atomic<uint64_t> waitingPull_{0};  // the pull that has not answered yet, or 0
  std::atomic<bool> resumeLoop_{false};   // the loop ran when the pause began
  Cancelable retry_;

  mutable std::mutex mutex_;  // guards the fields below
  std::string peer_;
  int32_t messageSequenceNumber_ = 1;
  std::deque<Piece> queue_;
  size_t queuedBytes_ = 0;
  size_t peakQueuedBytes_ = 0;
  bool frontPullStarted_ = false;  // pieces of the oldest queued pull went out
  bool dropping_ = false;          // in a drop episode
  uint64_t droppedInEpisode_ = 0;
  uint64_t dropped_ = 0;
  int32_t piecesSent_ = 0;
  bool timerRunning_ = false;
  RepeatingTimer timer_;
};

}  // namespace crvn

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverControllerDelegate.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaControlChannel.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaReceiverStatus.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// The receiver namespace: reads "RECEIVER_STATUS" and "LAUNCH_ERROR", detects
// the launch of the configured application, opens the virtual connection to
// its transport and attaches the media channel to it; forwards the media
// operations to that channel. One per Cast connection.
class OCDefaultMediaReceiverController : public OCCastChannel, public OCMediaControlChannelDelegate {
 public:
  static constexpr const char* kClassName = "OCDefaultMediaReceiverController";
  // While media plays, a status is asked for this long after a status; one
  // request at a time per media session, however many statuses arrive.
  static constexpr Duration kStatusFollowUpDelay = std::chrono::seconds(1);

  static std::shared_ptr<OCDefaultMediaReceiverController> init();
  static std::shared_ptr<OCDefaultMediaReceiverController> initWithNamespace(const std::string& ns);
  // "sender-" and a number below 99999.
  static std::string generateSenderId();

  const OCMediaReceiverStatus& status() const { return status_; }
  std::shared_ptr<const OCMediaStatus> mediaStatus() const { return mediaChannel_->mediaStatus(); }
  const std::shared_ptr<OCMediaControlChannel>& mediaChannel() const { return mediaChannel_; }
  void setDelegate(std::weak_ptr<OCDefaultMediaReceiverControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::string& chromecastAppID() const { return chromecastAppID_; }
  void setChromecastAppID(std::string appID) { chromecastAppID_ = std::move(appID); }
  bool applicationHasLaunched() const { return applicationHasLaunched_; }
  const std::string& senderId() const { return senderId_; }
  const std::optional<std::string>& transportId() const { return transportId_; }

  void play();
  void pause();
  void stop();
  void seekToPosition(double position);
  void setVolume(float level);
  void mute(bool muted);
  // The LOAD's request id; -1 when it was not sent (the media channel has no status yet).
  int64_t loadMediaFromURL(const std::string& url,
                           const std::string& contentType = "application/vnd.apple.mpegurl",
                           bool autoplay = false);
  void sendAppDetails(const Value& appDetails);
  void requestMediaStatus();
  void requestMediaStatus(std::shared_ptr<const OCMediaStatus> mediaStatus);

  void didReceiveTextMessage(const std::string& message) override;

  void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel& channel, int64_t sessionID,
                                                       int64_t requestId) override;
  void mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel& channel, const OCError& error,
                                                      int64_t requestId) override;
  void mediaControlChannelDidUpdateStatus(OCMediaControlChannel& channel) override;

  explicit OCDefaultMediaReceiverController(const std::string& ns);

 private:
  bool receiverStatus(const Value& status);
  void didDetectLaunch();
  std::shared_ptr<OCDefaultMediaReceiverControllerDelegate> delegate() const { return delegate_.lock(); }

  // Written on the work queue only.
  OCMediaReceiverStatus status_;
  std::weak_ptr<OCDefaultMediaReceiverControllerDelegate> delegate_;
  std::string chromecastAppID_;
  std::shared_ptr<OCMediaControlChannel> mediaChannel_;
  bool applicationHasLaunched_ = false;
  std::string senderId_;
  std::optional<std::string> transportId_;
  // The one pending status follow-up and the media session it polls.
  Cancelable statusFollowUp_;
  bool statusFollowUpPending_ = false;
  int64_t statusFollowUpSession_ = 0;
};

}  // namespace crvn

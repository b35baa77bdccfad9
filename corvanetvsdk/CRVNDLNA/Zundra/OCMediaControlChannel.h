#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastChannel.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaControlChannelDelegate.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaStatus.h"
#include "platform/dispatch/Clock.h"

namespace crvn {

// The media namespace: LOAD, PLAY, PAUSE, STOP, SEEK, GET_STATUS, the volume
// requests to the receiver and the application-status messages; parses
// "MEDIA_STATUS" and the refusals of a LOAD ("LOAD_FAILED", "LOAD_CANCELLED",
// "INVALID_REQUEST"). A request that needs a media session answers -1 and
// sends nothing while no media status exists. Only the latest LOAD is
// answered: an answer to an earlier one (a receiver slow to answer it) is
// dropped whole, since the media it tells of is no longer the current one.
// Each request on the media namespace waits for its answer until it is
// answered (the latest LOAD until a later LOAD goes), for at most
// kPendingRequestLifetime, and only the latest kMaxPendingRequests wait, the
// latest LOAD always among them. Only the receiver's own statuses (request id
// 0) and answers to waiting requests change the status: an answer to a
// request that waits no more (a second one, or one too late) is dropped.
class OCMediaControlChannel : public OCCastChannel {
 public:
  static constexpr const char* kClassName = "OCMediaControlChannel";
  static constexpr Duration kPendingRequestLifetime = std::chrono::seconds(60);
  static constexpr size_t kMaxPendingRequests = 16;

  OCMediaControlChannel();

  std::shared_ptr<const OCMediaStatus> mediaStatus() const;
  std::shared_ptr<const OCMediaInformation> mediaInformation() const;
  void setDelegate(std::weak_ptr<OCMediaControlChannelDelegate> delegate);

  int64_t loadMedia(const OCMediaInformation& mediaInfo, bool autoplay = false, double playPosition = 0);
  int64_t play();
  int64_t pause();
  int64_t stop();
  int64_t seekToTimeInterval(double position);
  int64_t setStreamVolume(float level);
  int64_t setStreamMuted(bool muted);
  int64_t requestStatus();
  int64_t requestStatusForID(std::shared_ptr<const OCMediaStatus> mediaStatus);
  // APP_UPDATE with "appDetails", on the application-status namespace.
  int64_t sendAppDetails(const Value& appDetails);
  void sendStop();
  void sendKill();

  double approximateStreamPosition() const;
  int32_t supportedMediaCommands() const;
  void addPendingRequest(const std::string& requestType, int64_t requestId);
  void removePendingRequest(int64_t requestId);
  size_t pendingRequestCount() const;

  void didReceiveTextMessage(const std::string& message) override;

 private:
  // "mediaSessionId" of the current status, 0 without one.
  int64_t currentSessionID() const;
  // The last-known media fields and the media status, from a status entry (lock held).
  std::shared_ptr<const OCMediaStatus> updateStatusLocked(const Value& entry);
  bool send(Dict message, const std::string& ns, bool useChannelAddresses);
  int64_t sessionRequest(Dict message);
  void applicationStatusMessage(const char* member);
  std::shared_ptr<OCMediaControlChannelDelegate> delegate() const;

  mutable std::mutex mutex_;
  std::weak_ptr<OCMediaControlChannelDelegate> delegate_;
  std::shared_ptr<const OCMediaStatus> mediaStatus_;
  std::shared_ptr<const OCMediaInformation> mediaInformation_;
  struct PendingRequest {
    std::string type;
    TimePoint sentAt;
  };
  std::map<int64_t, PendingRequest> pendingRequests_;  // by request id, the oldest first
  // The request id of the latest LOAD, 0 before the first.
  int64_t latestLoadRequestId_ = 0;
  double currentStreamPosition_ = 0;
  int32_t supportedMediaCommands_ = 0;
  // The last-known media fields, for values a status leaves out.
  std::string contentID_;
  int64_t streamType_ = 0;
  std::string contentType_;
  Value metadata_;
  double streamDuration_ = 0;
};

}  // namespace crvn

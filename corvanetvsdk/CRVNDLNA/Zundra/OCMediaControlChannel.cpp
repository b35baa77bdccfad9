#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaControlChannel.h"

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCJsonRead.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {

OCMediaPlayerState playerStateFromString(const Value& value) {
  const std::string text = value.stringOr("");
  if (text == "PLAYING") return OCMediaPlayerState::PLAYING;
  if (text == "BUFFERING") return OCMediaPlayerState::BUFFERING;
  if (text == "IDLE") return OCMediaPlayerState::IDLE;
  if (text == "PAUSED") return OCMediaPlayerState::PAUSED;
  return OCMediaPlayerState::Other;
}

int64_t idleReasonFromString(const Value& value) {
  const std::string text = value.stringOr("");
  if (text == "FINISHED") return kOCMediaIdleReasonFinished;
  if (text == "CANCELLED") return kOCMediaIdleReasonCancelled;
  if (text == "INTERRUPTED") return kOCMediaIdleReasonInterrupted;
  if (text == "ERROR") return kOCMediaIdleReasonError;
  return kOCMediaIdleReasonNone;
}

Dict dictionaryFromMediaInformation(const OCMediaInformation& info) {
  return Dict{{"contentId", info.contentID()},
              {"streamType", info.streamType()},
              {"contentType", info.contentType()},
              {"metadata", Dict{}},
              {"streamDuration", info.streamDuration()},
              {"customData", Dict{}}};
}

}  // namespace

OCMediaControlChannel::OCMediaControlChannel() : OCCastChannel(kOCMediaNamespace) {}

std::shared_ptr<const OCMediaStatus> OCMediaControlChannel::mediaStatus() const {
  std::lock_guard lock(mutex_);
  return mediaStatus_;
}

std::shared_ptr<const OCMediaInformation> OCMediaControlChannel::mediaInformation() const {
  std::lock_guard lock(mutex_);
  return mediaInformation_;
}

void OCMediaControlChannel::setDelegate(std::weak_ptr<OCMediaControlChannelDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<OCMediaControlChannelDelegate> OCMediaControlChannel::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

double OCMediaControlChannel::approximateStreamPosition() const {
  std::lock_guard lock(mutex_);
  return currentStreamPosition_;
}

int32_t OCMediaControlChannel::supportedMediaCommands() const {
  std::lock_guard lock(mutex_);
  return supportedMediaCommands_;
}

void OCMediaControlChannel::addPendingRequest(const std::string& requestType, int64_t requestId) {
  const TimePoint now = currentClock()->now();
  std::lock_guard lock(mutex_);
  // An answer that has not come by now never will.
  std::erase_if(pendingRequests_,
                [now](const auto& entry) { return now - entry.second.sentAt >= kPendingRequestLifetime; });
  // The latest LOAD waits on however many requests follow it.
  while (pendingRequests_.size() >= kMaxPendingRequests) {
    auto oldest = pendingRequests_.begin();
    if (oldest->first == latestLoadRequestId_) ++oldest;
    pendingRequests_.erase(oldest);
  }
  pendingRequests_[requestId] = PendingRequest{requestType, now};
}

size_t OCMediaControlChannel::pendingRequestCount() const {
  std::lock_guard lock(mutex_);
  return pendingRequests_.size();
}

void OCMediaControlChannel::removePendingRequest(int64_t requestId) {
  std::lock_guard lock(mutex_);
  pendingRequests_.erase(requestId);
}

int64_t OCMediaControlChannel::currentSessionID() const {
  std::lock_guard lock(mutex_);
  return mediaStatus_ ? mediaStatus_->mediaSessionID() : 0;
}

bool OCMediaControlChannel::send(Dict message, const std::string& ns, bool useChannelAddresses) {
  auto text = writeJson(Value(std::move(message)));
  if (!text) {
    CRVNLog(this, "ERROR: a media request could not be written as JSON; not sent");
    return false;
  }
  if (ns == protocolNamespace() && useChannelAddresses) return sendTextMessage(*text);
  auto manager = deviceManager();
  if (!manager) return false;
  if (useChannelAddresses) return manager->sendTextMessage(*text, ns, sourceId(), destinationId());
  return manager->sendTextMessage(*text, ns, kOCDefaultSourceId, kOCDefaultDestinationId);
}

int64_t OCMediaControlChannel::sessionRequest(Dict message) {
  if (!mediaStatus()) return -1;
  const int64_t requestId = generateRequestID();
  addPendingRequest(message.find("type")->stringOr(""), requestId);
  message.set("mediaSessionId", currentSessionID());
  message.set("requestId", requestId);
  send(std::move(message), protocolNamespace(), true);
  return requestId;
}

int64_t OCMediaControlChannel::loadMedia(const OCMediaInformation& mediaInfo, bool autoplay, double playPosition) {
  if (!mediaStatus()) return -1;
  const int64_t requestId = generateRequestID();
  addPendingRequest("LOAD", requestId);
  {
    std::lock_guard lock(mutex_);
    latestLoadRequestId_ = requestId;
  }
  send(Dict{{"type", "LOAD"},
            {"media", dictionaryFromMediaInformation(mediaInfo)},
            {"autoplay", autoplay},
            {"currentTime", playPosition},
            {"requestId", requestId}},
       protocolNamespace(), true);
  return requestId;
}

int64_t OCMediaControlChannel::play() { return sessionRequest(Dict{{"type", "PLAY"}}); }
int64_t OCMediaControlChannel::pause() { return sessionRequest(Dict{{"type", "PAUSE"}}); }
int64_t OCMediaControlChannel::stop() { return sessionRequest(Dict{{"type", "STOP"}}); }

int64_t OCMediaControlChannel::seekToTimeInterval(double position) {
  return sessionRequest(Dict{{"type", "SEEK"}, {"currentTime", position}});
}

int64_t OCMediaControlChannel::setStreamVolume(float level) {
  if (!mediaStatus()) return -1;
  const int64_t requestId = generateRequestID();
  send(Dict{{"type", "SET_VOLUME"},
            {"volume", Dict{{"level", level}}},
            {"requestId", requestId},
            {"mediaSessionId", currentSessionID()}},
       kOCReceiverNamespace, false);
  return requestId;
}

int64_t OCMediaControlChannel::setStreamMuted(bool muted) {
  if (!mediaStatus()) return -1;
  const int64_t requestId = generateRequestID();
  send(Dict{{"type", "SET_VOLUME"},
            {"volume", Dict{{"muted", muted}}},
            {"requestId", requestId},
            {"mediaSessionId", currentSessionID()}},
       kOCReceiverNamespace, false);
  return requestId;
}

int64_t OCMediaControlChannel::requestStatus() {
  const int64_t requestId = generateRequestID();
  addPendingRequest("GET_STATUS", requestId);
  send(Dict{{"type", "GET_STATUS"}, {"requestId", requestId}, {"mediaSessionId", currentSessionID()}},
       protocolNamespace(), true);
  return requestId;
}

int64_t OCMediaControlChannel::requestStatusForID(std::shared_ptr<const OCMediaStatus> mediaStatus) {
  {
    std::lock_guard lock(mutex_);
    mediaStatus_ = std::move(mediaStatus);
  }
  return requestStatus();
}

int64_t OCMediaControlChannel::sendAppDetails(const Value& appDetails) {
  if (!mediaStatus()) return -1;
  const int64_t requestId = generateRequestID();
  send(Dict{{"type", "APP_UPDATE"},
            {"appDetails", appDetails},
            {"requestId", requestId},
            {"mediaSessionId", currentSessionID()}},
       CRVNSettings::castAppStatusNamespace(), true);
  return requestId;
}

void OCMediaControlChannel::applicationStatusMessage(const char* member) {
  const int64_t requestId = generateRequestID();
  send(Dict{{"type", "APP_UPDATE"}, {member, 1}, {"requestId", requestId}, {"mediaSessionId", currentSessionID()}},
       CRVNSettings::castAppStatusNamespace(), true);
}

void OCMediaControlChannel::sendStop() { applicationStatusMessage("stop"); }
void OCMediaControlChannel::sendKill() { applicationStatusMessage("kill"); }

std::shared_ptr<const OCMediaStatus> OCMediaControlChannel::updateStatusLocked(const Value& entry) {
  const Value& media = entry["media"];
  if (auto* text = media["contentId"].asString()) contentID_ = *text;
  if (auto* text = media["contentType"].asString()) contentType_ = *text;
  if (!media["metadata"].isNull()) metadata_ = media["metadata"];
  if (int64_t streamType = OCJsonIntegerOr(media["streamType"], 0); streamType != 0) streamType_ = streamType;
  if (auto duration = media["duration"].asDouble(); duration && *duration != 0) streamDuration_ = *duration;
  mediaInformation_ =
      std::make_shared<OCMediaInformation>(contentID_, streamType_, contentType_, metadata_, streamDuration_);

  auto status =
      std::make_shared<OCMediaStatus>(OCJsonIntegerOr(entry["mediaSessionId"], 0), mediaInformation_);
  status->streamPosition_ = entry["currentTime"].doubleOr(0);
  status->playbackRate_ = static_cast<float>(entry["playbackRate"].doubleOr(0));
  status->playerState_ = playerStateFromString(entry["playerState"]);
  status->volume_ = static_cast<float>(entry["volume"]["level"].doubleOr(0));
  status->isMuted_ = entry["volume"]["muted"].boolOr(false);
  status->idleReason_ = idleReasonFromString(entry["idleReason"]);
  mediaStatus_ = status;

  currentStreamPosition_ = status->streamPosition_;
  const int64_t commands = OCJsonIntegerOr(entry["supportedMediaCommands"], 0);
  supportedMediaCommands_ =
      commands >= INT32_MIN && commands <= INT32_MAX ? static_cast<int32_t>(commands) : 0;
  return status;
}

void OCMediaControlChannel::didReceiveTextMessage(const std::string& message) {
  auto parsed = parseJson(message);
  const Dict* object = parsed ? parsed->asDict() : nullptr;
  if (!object || object->empty()) return;
  const Value& root = *parsed;
  const int64_t requestId = OCJsonIntegerOr(root["requestId"], 0);
  const std::string type = root["type"].stringOr("");
  const bool isMediaStatus = type == "MEDIA_STATUS";
  const bool isLoadRefusal = type == "LOAD_FAILED" || type == "LOAD_CANCELLED" || type == "INVALID_REQUEST";

  const Array* statuses = root["status"].asArray();
  static const Value kNone;
  const Value& entry = statuses && !statuses->empty() ? statuses->front() : kNone;

  std::shared_ptr<const OCMediaStatus> newStatus;
  std::string pendingType;
  {
    std::lock_guard lock(mutex_);
    // Only the receiver's own statuses and the answers to waiting requests
    // tell what plays now.
    bool awaited = requestId == 0;
    if (auto found = pendingRequests_.find(requestId); found != pendingRequests_.end()) {
      awaited = true;
      pendingType = found->second.type;
      // A request answered waits no more; the latest LOAD's answers count
      // until a later LOAD goes.
      if (requestId != latestLoadRequestId_) pendingRequests_.erase(found);
    }
    // Decided under the lock of the update: a LOAD sent meanwhile counts.
    if (awaited && (pendingType != "LOAD" || requestId == latestLoadRequestId_))
      newStatus = updateStatusLocked(entry);
  }
  if (!newStatus) {
    CRVNLog(this, pendingType == "LOAD"
                      ? format("The answer to the LOAD %lld is dropped: a later LOAD was sent",
                               static_cast<long long>(requestId))
                      : format("The answer to the request %lld is dropped: it is not awaited",
                               static_cast<long long>(requestId)));
    return;
  }

  auto listener = delegate();
  if (listener && pendingType == "LOAD") {
    if (isMediaStatus)
      listener->mediaControlChannelDidCompleteLoadWithSessionID(*this, newStatus->mediaSessionID(),
                                                                requestId);
    else if (isLoadRefusal)
      listener->mediaControlChannelDidFailToLoadMediaWithError(
          *this, OCError{"load_failed", -1, type == "LOAD_FAILED" ? "Failed to load media" : type},
          requestId);
  }
  if (isMediaStatus && listener) {
    listener->mediaControlChannelDidUpdateStatus(*this);
    listener->mediaControlChannelRequestDidCompleteWithID(*this, requestId);
  }
}

}  // namespace crvn

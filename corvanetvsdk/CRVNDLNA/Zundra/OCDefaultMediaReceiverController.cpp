#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"

#include <random>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDeviceManager.h"
#include "platform/text/Format.h"
#include "platform/values/Json.h"

namespace crvn {

namespace {
constexpr char kReadyToCast[] = "Ready To Cast";
}

std::shared_ptr<OCDefaultMediaReceiverController> OCDefaultMediaReceiverController::init() {
  return initWithNamespace(kOCReceiverNamespace);
}

std::shared_ptr<OCDefaultMediaReceiverController> OCDefaultMediaReceiverController::initWithNamespace(
    const std::string& ns) {
  auto controller = std::make_shared<OCDefaultMediaReceiverController>(ns);
  std::shared_ptr<OCMediaControlChannelDelegate> asDelegate = controller;
  controller->mediaChannel_->setDelegate(asDelegate);
  return controller;
}

OCDefaultMediaReceiverController::OCDefaultMediaReceiverController(const std::string& ns)
    : OCCastChannel(ns), mediaChannel_(std::make_shared<OCMediaControlChannel>()), senderId_(generateSenderId()) {}

std::string OCDefaultMediaReceiverController::generateSenderId() {
  std::random_device device;
  const uint32_t number = std::uniform_int_distribution<uint32_t>()(device) % 99999;
  return format("sender-%u", number);
}

void OCDefaultMediaReceiverController::play() { mediaChannel_->play(); }
void OCDefaultMediaReceiverController::pause() { mediaChannel_->pause(); }

void OCDefaultMediaReceiverController::stop() {
  mediaChannel_->sendStop();
  mediaChannel_->stop();
}

void OCDefaultMediaReceiverController::seekToPosition(double position) { mediaChannel_->seekToTimeInterval(position); }
void OCDefaultMediaReceiverController::setVolume(float level) { mediaChannel_->setStreamVolume(level); }
void OCDefaultMediaReceiverController::mute(bool muted) { mediaChannel_->setStreamMuted(muted); }

int64_t OCDefaultMediaReceiverController::loadMediaFromURL(const std::string& url,
                                                           const std::string& contentType, bool autoplay) {
  return mediaChannel_->loadMedia(OCMediaInformation(url, 2, contentType, Value(), 0), autoplay);
}

void OCDefaultMediaReceiverController::sendAppDetails(const Value& appDetails) {
  mediaChannel_->sendAppDetails(appDetails);
}

void OCDefaultMediaReceiverController::requestMediaStatus() { mediaChannel_->requestStatus(); }

void OCDefaultMediaReceiverController::requestMediaStatus(std::shared_ptr<const OCMediaStatus> mediaStatus) {
  mediaChannel_->requestStatusForID(std::move(mediaStatus));
}

void OCDefaultMediaReceiverController::didReceiveTextMessage(const std::string& message) {
  auto parsed = parseJson(message);
  bool ready = false;
  if (parsed && parsed->asDict()) {
    const std::string type = (*parsed)["type"].stringOr("");
    if (type == "RECEIVER_STATUS") {
      ready = receiverStatus((*parsed)["status"]);
    } else if (type == "LAUNCH_ERROR") {
      const Dict* object = parsed->asDict();
      const Value* reason = object->find("reason");
      if (auto listener = delegate())
        listener->applicationFailedToLaunchWithError(reason ? std::optional<Value>(*reason) : std::nullopt);
    }
  }
  if (!applicationHasLaunched_ && transportId_ && ready) didDetectLaunch();
}

bool OCDefaultMediaReceiverController::receiverStatus(const Value& status) {
  const Dict* object = status.asDict();
  if (!object) return false;
  // A present value replaces the stored one; one of another type reads as false or 0.
  if (object->contains("isActiveInput")) status_.isActiveInput = status["isActiveInput"].boolOr(false);
  if (object->contains("isStandBy")) status_.isStandBy = status["isStandBy"].boolOr(false);
  const Dict* volume = status["volume"].asDict();
  if (volume && volume->contains("level")) status_.volumeLevel = static_cast<float>(status["volume"]["level"].doubleOr(0));
  if (volume && volume->contains("muted")) status_.volumeMuted = status["volume"]["muted"].boolOr(false);
  if (object->contains("applications")) {
    status_.applications.clear();
    if (const Array* entries = status["applications"].asArray()) {
      for (const Value& entry : *entries) {
        OCMediaReceiverApplication application;
        application.appId = entry["appId"].stringOr("");
        application.displayName = entry["displayName"].stringOr("");
        application.namespaces = entry["namespaces"];
        // The application session's id: a STOP that names it ends that session alone.
        if (auto sessionId = entry["sessionId"].asString()) application.sessionId = *sessionId;
        application.statusText = entry["statusText"].stringOr("");
        application.transportId = entry["transportId"].stringOr("");
        status_.applications.push_back(std::move(application));
      }
    }
  }
  OCMediaReceiverApplication* configured = nullptr;
  for (auto& application : status_.applications) {
    if (application.appId == chromecastAppID_) {
      configured = &application;
      break;
    }
  }
  if (!configured) return false;
  configured->statusText = kReadyToCast;
  if (!status_.isStandBy && !configured->transportId.empty()) transportId_ = configured->transportId;
  if (auto listener = delegate()) listener->mediaReceiverControllerStatusDidUpdate(*this, status_);
  return true;
}

void OCDefaultMediaReceiverController::didDetectLaunch() {
  applicationHasLaunched_ = true;
  auto manager = deviceManager();
  if (manager)
    manager->sendTextMessage(R"({"type":"CONNECT"})", kOCConnectionNamespace, senderId_, *transportId_);
  mediaChannel_->setSourceId(senderId_);
  mediaChannel_->setDestinationId(*transportId_);
  if (manager) manager->addChannel(mediaChannel_);
  if (auto listener = delegate()) listener->applicationDidLaunchSuccessfully();
  requestMediaStatus();
}

void OCDefaultMediaReceiverController::mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel&,
                                                                                       int64_t sessionID,
                                                                                       int64_t requestId) {
  if (auto listener = delegate()) listener->mediaDidLoadSuccessfully(sessionID, requestId);
}

void OCDefaultMediaReceiverController::mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel&,
                                                                                      const OCError& error,
                                                                                      int64_t requestId) {
  if (auto listener = delegate()) listener->mediaDidFailToLoad(requestId, error);
}

void OCDefaultMediaReceiverController::mediaControlChannelDidUpdateStatus(OCMediaControlChannel& channel) {
  auto current = channel.mediaStatus();
  if (auto listener = delegate()) listener->mediaReceiverControllerMediaStatusDidUpdate(*this, current);
  if (!current || current->playerState() != OCMediaPlayerState::PLAYING) return;
  auto manager = deviceManager();
  if (!manager) return;
  // A burst of PLAYING statuses (or the replies to our own requests crossing
  // the receiver's own reports) must not start further polling loops.
  if (statusFollowUpPending_ && statusFollowUpSession_ == current->mediaSessionID()) return;
  statusFollowUp_.cancel();
  statusFollowUpPending_ = true;
  statusFollowUpSession_ = current->mediaSessionID();
  // The follow-up keeps this controller alive and sends through its own
  // connection only: a newer connection has its own controller.
  auto self = std::static_pointer_cast<OCDefaultMediaReceiverController>(shared_from_this());
  statusFollowUp_ = manager->workQueue()->after(kStatusFollowUpDelay, [self] {
    self->statusFollowUpPending_ = false;
    self->requestMediaStatus();
  });
}

}  // namespace crvn

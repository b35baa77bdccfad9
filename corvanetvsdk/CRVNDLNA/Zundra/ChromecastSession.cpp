#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastSession.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/text/Format.h"

namespace crvn {

std::shared_ptr<ChromecastSession> ChromecastSession::create(std::shared_ptr<OCDevice> device,
                                                             uint64_t serial,
                                                             std::weak_ptr<ChromecastSessionHost> host,
                                                             std::string appID, int32_t attempt,
                                                             std::function<void()> completion,
                                                             Inherited inherited, ListedReceiver listed) {
  std::shared_ptr<ChromecastSession> session(
      new ChromecastSession(std::move(device), serial, std::move(host), std::move(appID), attempt,
                            std::move(completion), std::move(inherited), std::move(listed)));
  session->manager_->setDelegate(session->weak_from_this());
  return session;
}

ChromecastSession::ChromecastSession(std::shared_ptr<OCDevice> device, uint64_t serial,
                                     std::weak_ptr<ChromecastSessionHost> host, std::string appID,
                                     int32_t attempt, std::function<void()> completion, Inherited inherited,
                                     ListedReceiver listed)
    : device_(std::move(device)),
      serial_(serial),
      host_(std::move(host)),
      appID_(std::move(appID)),
      listed_(std::move(listed)),
      manager_(OCDeviceManager::initWithDevice(device_, CRVNSettings::kBundleIdentifier)),
      completion_(std::move(completion)),
      load_(inherited.played ? std::function<void()>() : completion_),
      attempt_(attempt),
      reconnection_(inherited.played),
      wanted_(true),
      played_(inherited.played),
      lossReported_(inherited.lossReported),
      lostAttempt_(attempt),
      status_(std::move(inherited.status)),
      applicationSessionId_(std::move(inherited.applicationSessionId)) {}

ChromecastSession::~ChromecastSession() = default;

void ChromecastSession::connect() { manager_->connect(); }

std::shared_ptr<OCDefaultMediaReceiverController> ChromecastSession::receiver() const {
  std::lock_guard lock(mutex_);
  return receiver_;
}

bool ChromecastSession::connected() const {
  std::lock_guard lock(mutex_);
  return !ended_ && !connectionLost_ && manager_->connected();
}

int32_t ChromecastSession::attempt() const {
  std::lock_guard lock(mutex_);
  return attempt_;
}

bool ChromecastSession::isReconnection() const {
  std::lock_guard lock(mutex_);
  return reconnection_;
}

void ChromecastSession::serve(int32_t attempt, std::function<void()> load) {
  std::lock_guard lock(mutex_);
  attempt_ = attempt;
  load_ = std::move(load);
  reconnection_ = false;
  wanted_ = !ended_;
  // The check of the new request reads what the receiver says of it, and a
  // stop before its LOAD is answered is no stop of the earlier media.
  status_.reset();
  played_ = false;
  mediaRan_ = false;
  loadSent_ = false;
  loadRequestId_ = 0;
  loadAnswered_ = false;
  mediaLoaded_ = false;
  if (mediaSessionId_) earlierMediaSessionId_ = mediaSessionId_;
  mediaSessionId_.reset();
  stopUnanswered_ = false;
}

bool ChromecastSession::wanted() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

void ChromecastSession::unwant() {
  std::lock_guard lock(mutex_);
  wanted_ = false;
}

bool ChromecastSession::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

bool ChromecastSession::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

std::optional<std::string> ChromecastSession::applicationSessionId() const {
  std::lock_guard lock(mutex_);
  return applicationSessionId_;
}

bool ChromecastSession::restored() const {
  std::lock_guard lock(mutex_);
  return restored_;
}

bool ChromecastSession::stopMedia() {
  std::shared_ptr<OCDefaultMediaReceiverController> receiver;
  std::shared_ptr<const OCMediaStatus> status;
  bool reconnection = false;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || !launched_ || !receiver_) return false;
    receiver = receiver_;
    status = status_;
    reconnection = reconnection_;
    stopUnanswered_ = true;
  }
  // A relaunched application's media channel learns the media session first.
  if (reconnection) receiver->requestMediaStatus(status);
  receiver->stop();
  return true;
}

bool ChromecastSession::stopUnanswered() const {
  std::lock_guard lock(mutex_);
  return stopUnanswered_;
}

void ChromecastSession::loseConnection() {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || connectionLost_) return;
    connectionLost_ = true;
  }
  manager_->giveUp();
}

std::shared_ptr<const OCMediaStatus> ChromecastSession::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

bool ChromecastSession::isOfRequestLocked(const OCMediaStatus& status) const {
  // Before its LOAD is answered, what a status tells of is other media.
  if (loadSent_ && !mediaLoaded_) return false;
  return !mediaSessionId_ || status.mediaSessionID() == *mediaSessionId_;
}

bool ChromecastSession::mediaRan() const {
  std::lock_guard lock(mutex_);
  return mediaRan_;
}

bool ChromecastSession::lossReported() const {
  std::lock_guard lock(mutex_);
  return lossReported_;
}

void ChromecastSession::setLossReported(bool reported) {
  std::lock_guard lock(mutex_);
  lossReported_ = reported;
  lostAttempt_ = attempt_;
}

bool ChromecastSession::requestLost() const {
  std::lock_guard lock(mutex_);
  return lossReported_ && lostAttempt_ == attempt_;
}

bool ChromecastSession::isStart() const {
  std::lock_guard lock(mutex_);
  return !reconnection_ && !played_ && !(lossReported_ && lostAttempt_ == attempt_);
}

std::optional<TimePoint> ChromecastSession::connectedAt() const {
  std::lock_guard lock(mutex_);
  return connectedAt_;
}

ChromecastSession::Inherited ChromecastSession::inheritance() const {
  std::lock_guard lock(mutex_);
  return Inherited{.played = played_,
                   .status = status_,
                   .lossReported = lossReported_,
                   .applicationSessionId = applicationSessionId_};
}

std::function<void()> ChromecastSession::completion() const {
  std::lock_guard lock(mutex_);
  return completion_;
}

std::function<void()> ChromecastSession::load() const {
  std::lock_guard lock(mutex_);
  return load_;
}

std::shared_ptr<ChromecastSessionHost> ChromecastSession::reportingHost() const {
  std::lock_guard lock(mutex_);
  return ended_ ? nullptr : host_.lock();
}

// --- the start ------------------------------------------------------------------

std::string ChromecastSession::startProgress() const {
  std::lock_guard lock(mutex_);
  if (connectionLost_) return "the connection to the TV is lost";
  if (!manager_->connected()) return "the TV did not take the connection";
  if (!launchSent_) return "nothing was asked of the TV yet";
  if (!launchAnswered_) return "the TV did not answer the LAUNCH";
  if (!launched_) return "the TV refused to launch the receiver application";
  if (!loadSent_) return "the TV launched the receiver application, and the media was not loaded";
  if (!loadAnswered_) return "the TV did not answer the LOAD";
  if (!mediaLoaded_) return "the TV could not load the media";
  return "the media does not play";
}

bool ChromecastSession::launchApplication() {
  std::lock_guard lock(mutex_);
  if (ended_ || !wanted_ || !receiver_) return false;
  // Marked before the LAUNCH goes: its answer comes on the work queue.
  const bool wasSent = std::exchange(launchSent_, true);
  if (manager_->launchApplication(appID_)) return true;
  launchSent_ = wasSent;
  return false;
}

bool ChromecastSession::load(const std::string& mediaURL, const std::string& contentType) {
  // Sent under the lock (the LOAD is only queued): its answer, on the work
  // queue, is matched once its request id is recorded.
  std::lock_guard lock(mutex_);
  if (ended_ || !wanted_ || !receiver_) return false;
  const int64_t requestId = receiver_->loadMediaFromURL(mediaURL, contentType, true);
  if (requestId < 0) return false;
  loadSent_ = true;
  loadRequestId_ = requestId;
  loadAnswered_ = false;
  mediaLoaded_ = false;
  mediaSessionId_.reset();
  return true;
}

void ChromecastSession::deviceManagerDidConnect(OCDeviceManager& manager) {
  if (&manager != manager_.get()) return;
  auto receiver = OCDefaultMediaReceiverController::initWithNamespace(kOCReceiverNamespace);
  receiver->setChromecastAppID(appID_);
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    receiver_ = receiver;
    connectedAt_ = currentClock()->now();
    ended = ended_;
  }
  if (ended) {
    // A connection that comes up only now has asked nothing of the receiver.
    manager_->disconnect();
    return;
  }
  receiver->setDelegate(
      std::static_pointer_cast<OCDefaultMediaReceiverControllerDelegate>(shared_from_this()));
  manager_->addChannel(receiver);
  if (auto host = reportingHost()) host->sessionDidConnect(*this);
}

void ChromecastSession::deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                                               const std::optional<OCError>&) {
  if (&manager != manager_.get()) return;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    connectionLost_ = true;
    ended = ended_;
    // An ended session can send nothing on it any more.
    if (ended) {
      finishing_ = true;
      answerLimit_.cancel();
    }
  }
  if (ended) return markFinished();
  if (auto host = reportingHost()) host->sessionConnectionDidFail(*this);
}

void ChromecastSession::applicationFailedToLaunchWithError(const std::optional<Value>& reason) {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (!launchSent_ || launched_) return;
    launchAnswered_ = true;
    ended = ended_;
  }
  const std::string what =
      format("the TV refused to launch the receiver application (%s)",
             reason && reason->asString() ? reason->asString()->c_str() : "no reason given");
  CRVNLog(this, "WARNING: " + what);
  if (ended) return finishIfAnswered();
  if (auto host = reportingHost()) host->sessionWasRefused(*this, what);
}

void ChromecastSession::applicationDidLaunchSuccessfully() {
  std::shared_ptr<OCDefaultMediaReceiverController> receiver = this->receiver();
  // The application session that this launch started or joined; the
  // receiver's list of applications holds its id.
  std::optional<std::string> applicationSession;
  if (receiver)
    for (const auto& application : receiver->status().applications)
      if (application.appId == appID_) {
        applicationSession = application.sessionId;
        break;
      }
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    launched_ = true;
    launchAnswered_ = true;
    if (applicationSession && !applicationSession->empty()) applicationSessionId_ = applicationSession;
    ended = ended_;
  }
  if (ended) return finishIfAnswered();
  if (auto host = reportingHost()) host->sessionDidLaunch(*this);
}

void ChromecastSession::mediaDidLoadSuccessfully(int64_t mediaSessionID, int64_t requestId) {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (!loadSent_ || requestId != loadRequestId_) return;
    loadAnswered_ = true;
    mediaLoaded_ = true;
    mediaSessionId_ = mediaSessionID;
    if (earlierMediaSessionId_ == mediaSessionID)
      earlierMediaSessionId_.reset();  // a receiver that counts anew
    played_ = true;
    ended = ended_;
  }
  if (ended) finishIfAnswered();
}

void ChromecastSession::mediaDidFailToLoad(int64_t requestId, const OCError& error) {
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (!loadSent_ || requestId != loadRequestId_) return;
    loadAnswered_ = true;
    ended = ended_;
  }
  if (ended) return finishIfAnswered();
  if (auto host = reportingHost())
    host->sessionWasRefused(*this, "the TV refused the LOAD: " + error.localizedDescription);
}

bool ChromecastSession::isEndLocked(const OCMediaStatus& status) const {
  // As for a refusal, only a status of the media that this request's LOAD started.
  return mediaSessionId_ && status.mediaSessionID() == *mediaSessionId_ &&
         status.playerState() == OCMediaPlayerState::IDLE &&
         status.idleReason() == kOCMediaIdleReasonFinished;
}

bool ChromecastSession::isRefusalLocked(const OCMediaStatus& status) const {
  // Only a status of the media that this request's LOAD started: one reported
  // unasked may be of an earlier request's media.
  return mediaSessionId_ && status.mediaSessionID() == *mediaSessionId_ &&
         status.playerState() == OCMediaPlayerState::IDLE && status.idleReason() == kOCMediaIdleReasonError;
}

void ChromecastSession::mediaReceiverControllerMediaStatusDidUpdate(
    OCDefaultMediaReceiverController&, std::shared_ptr<const OCMediaStatus> mediaStatus) {
  bool refused = false;
  bool playsAgain = false;
  bool playedToItsEnd = false;
  int32_t endedAttempt = 0;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    // The late answer to an earlier request's STOP tells nothing of this one.
    if (mediaStatus && earlierMediaSessionId_ && mediaStatus->mediaSessionID() == *earlierMediaSessionId_)
      return;
    status_ = mediaStatus;
    // Only a status that shows the media stopped answers a STOP: a PLAYING
    // one may answer a GET_STATUS the TV read before the STOP. One of no
    // media session (an empty status list) shows it gone.
    if (!mediaStatus || mediaStatus->playerState() == OCMediaPlayerState::IDLE ||
        mediaStatus->mediaSessionID() == 0)
      stopUnanswered_ = false;
    if (mediaStatus) {
      refused = isRefusalLocked(*mediaStatus);
      const auto state = mediaStatus->playerState();
      const bool ofRequest = isOfRequestLocked(*mediaStatus);
      if (ofRequest && (state == OCMediaPlayerState::PLAYING || state == OCMediaPlayerState::PAUSED))
        mediaRan_ = true;
      // Told while still wanted, so that the device layer learns of the end.
      playedToItsEnd = wanted_ && isEndLocked(*mediaStatus);
      if (playedToItsEnd) endedAttempt = attempt_;
      mediaRan_ = mediaRan_ || playedToItsEnd;
      // A reconnection's media, or the next request's after a loss that was
      // told; a status read off a connection given up brings nothing back.
      playsAgain = (reconnection_ || lossReported_) && !restored_ && wanted_ && !connectionLost_ &&
                   ofRequest &&
                   (state == OCMediaPlayerState::PLAYING || state == OCMediaPlayerState::BUFFERING ||
                    state == OCMediaPlayerState::PAUSED);
      restored_ = restored_ || playsAgain;
    }
  }
  auto host = reportingHost();
  if (!host) return;
  host->sessionMediaStatusDidUpdate(*this, mediaStatus);
  if (refused) return host->sessionWasRefused(*this, "the TV could not play the media (ERROR)");
  if (playsAgain) host->sessionPlaysAgain(*this);
  if (playedToItsEnd) {
    // Nothing is left to stop or to bring back; the connection is kept for
    // the next request, as after the user's stop. A request served since the
    // end was told (Play pressed at once) is another play, and stays wanted.
    {
      std::lock_guard lock(mutex_);
      if (attempt_ == endedAttempt) wanted_ = false;
    }
    CRVNLog(this,
            "The media has played to its end on the TV: its play is over, nothing is sent for it, and the "
            "connection is kept for the next play request");
  }
}

// --- the end --------------------------------------------------------------------

void ChromecastSession::end(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    wanted_ = false;
  }
  CRVNLog(this, why);
  // Decided on the work queue, between two of the receiver's reports.
  std::weak_ptr<ChromecastSession> weak = weak_from_this();
  manager_->executeWork([weak] {
    auto self = weak.lock();
    if (!self) return;
    bool waits = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->finishing_) return;
      waits = self->awaitsAnswerLocked();
      if (waits) {
        self->answerLimit_ = self->manager_->workQueue()->after(kAnswerLimit, [weak] {
          auto session = weak.lock();
          if (!session) return;
          CRVNLog(session.get(), "WARNING: the receiver did not answer; the connection closes");
          session->finish();
        });
      }
    }
    if (waits)
      CRVNLog(self.get(), "The receiver has not answered yet: what it started is stopped once it answers");
    else
      self->finish();
  });
}

bool ChromecastSession::awaitsAnswerLocked() const {
  if (connectionLost_ || !manager_->connected()) return false;
  // A LOAD is waited for only where no application session can be stopped with its media.
  return (launchSent_ && !launchAnswered_) || (loadSent_ && !loadAnswered_ && !applicationSessionId_);
}

void ChromecastSession::finishIfAnswered() {
  {
    std::lock_guard lock(mutex_);
    if (!ended_ || finishing_ || awaitsAnswerLocked()) return;
  }
  finish();
}

void ChromecastSession::finish() {
  // Asked before the lock: the host answers under its own. A lost connection
  // sends nothing, whoever runs on the receiver now.
  auto host = host_.lock();
  const bool superseded = host && !connectionLostNow() && host->sessionIsSuperseded(*this);
  std::shared_ptr<OCDefaultMediaReceiverController> receiver;
  std::optional<std::string> applicationSession;
  bool stopMedia = false;
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    finishing_ = true;
    answerLimit_.cancel();
    if (!superseded && !connectionLost_) {
      receiver = receiver_;
      applicationSession = applicationSessionId_;
      stopMedia = mediaLoaded_ && !(status_ && status_->playerState() == OCMediaPlayerState::IDLE);
    }
  }
  if (superseded) CRVNLog(this, "A newer session runs on the receiver: nothing of it is stopped from here");
  // The media, then the application that was launched for it.
  if (stopMedia && receiver) receiver->stop();
  if (applicationSession) manager_->stopApplicationWithSessionID(*applicationSession);
  manager_->disconnect();
  // Finished once the work queue has taken the STOPs and the close: a quit
  // that waits for it closes the connection behind them.
  std::weak_ptr<ChromecastSession> weak = weak_from_this();
  manager_->executeWork([weak] {
    if (auto self = weak.lock()) self->markFinished();
  });
}

bool ChromecastSession::connectionLostNow() const {
  std::lock_guard lock(mutex_);
  return connectionLost_;
}

void ChromecastSession::markFinished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
}

bool ChromecastSession::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool ChromecastSession::finishBeforeQuit(Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(mutex_);
    if (!finishedChanged_.wait_until(lock, deadline, [this] { return finished_; })) return false;
  }
  const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
  return manager_->closeAfterWrites(std::max(left, Duration::zero()));
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNHLSPlaylistURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNScreenStreamURL.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/streaming/HLSProxyDataProvider.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

// The query of a URL text ("" without one).
std::string queryOf(const std::string& url) {
  const auto mark = url.find('?');
  if (mark == std::string::npos) return {};
  const auto fragment = url.find('#', mark);
  return url.substr(mark + 1, fragment == std::string::npos ? std::string::npos : fragment - mark - 1);
}

// A play request of the live screen stream (its LOAD goes to "/spiegel"):
// the mirroring's own URL, whatever a file's URL holds.
bool isScreenStream(const std::string& url) { return CRVNScreenStreamURL::hasMirrorScheme(url); }

// A receiver's place: its address and Cast port.
std::string placeOf(const OCDevice& device) {
  return device.ipAddress() + ":" + std::to_string(device.servicePort());
}

Dict dictionaryFromStatus(const OCMediaStatus& status) {
  return Dict{{"playerState", static_cast<int64_t>(status.playerState())},
              {"idleReason", status.idleReason()},
              {"streamPosition", status.streamPosition()}};
}

}  // namespace

std::shared_ptr<ChromecastController> ChromecastController::sharedInstance() {
  static const std::shared_ptr<ChromecastController> instance = create(mainQueuePtr());
  return instance;
}

std::shared_ptr<ChromecastController> ChromecastController::create(std::shared_ptr<DispatchQueue> scanQueue) {
  std::shared_ptr<ChromecastController> controller(new ChromecastController());
  controller->receivers_ = ChromecastReceivers::create(std::move(scanQueue), controller);
  std::weak_ptr<ChromecastReceivers> receivers = controller->receivers_;
  // Every record described under the uuid, a copy's too: the TV may have come
  // back at another address while its old record was still listed.
  controller->owedStops_->setLocator([receivers](const std::string& uuid) {
    std::vector<std::shared_ptr<OCDevice>> records;
    auto listed = receivers.lock();
    if (!listed) return records;
    for (const auto& device : listed->devices())
      if (device->described() && device->uuid() == uuid && device->gckDevice())
        records.push_back(device->gckDevice());
    return records;
  });
  controller->owedStops_->setRecordKeeper([receivers](const std::string& uuid, const OCDevice& place) {
    auto listed = receivers.lock();
    return listed && listed->keepsRecordAt(uuid, place);
  });
  controller->observeNotifications();
  return controller;
}

ChromecastController::ChromecastController() : appID_(CRVNSettings::castReceiverAppID()) {}

ChromecastController::~ChromecastController() {
  // The bus registers its observers on the default centre: this one call ends
  // both observations, from whatever thread releases the controller.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void ChromecastController::observeNotifications() {
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  auto reload = [weak](const Notification&) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->networkChanged_ = true;
    }
    self->reloadChromecastDevice();
  };
  CRVNNotifications::RegisterObserver(this, CRVNNetworkingWiFiAvailabilityChangedNotification, reload);
  CRVNNotifications::RegisterObserver(this, CRVNNetworkingWiFiIPAddressChangedNotification, reload);
  NotificationCenter::defaultCenter().addObserver(this, kCurrentDeviceChangedNotification, nullptr,
                                                  [weak](const Notification&) {
                                                    if (auto self = weak.lock()) self->disconnect();
                                                  });
}

void ChromecastController::setAppID(std::string appID) {
  std::lock_guard lock(mutex_);
  appID_ = std::move(appID);
}

std::string ChromecastController::appID() const {
  std::lock_guard lock(mutex_);
  return appID_;
}

void ChromecastController::setServerURLSource(std::function<std::optional<std::string>()> source) {
  std::lock_guard lock(mutex_);
  serverURLSource_ = std::move(source);
}

std::shared_ptr<const OCMediaStatus> ChromecastController::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::shared_ptr<ChromecastSession> ChromecastController::currentSession() const {
  std::lock_guard lock(mutex_);
  return session_;
}

bool ChromecastController::sessionIsAt(const OCDevice& record) const {
  std::lock_guard lock(mutex_);
  return session_ && session_->device()->friendlyName == record.friendlyName &&
         session_->device()->ipAddress() == record.ipAddress();
}

bool ChromecastController::isTheTV(const ChromecastDevice& device) const {
  const auto& record = device.gckDevice();
  if (record && sessionIsAt(*record)) return true;
  const auto uuid = device.uuid();
  return uuid && record && receivers_->isChosen(*uuid, record->ipAddress());
}

bool ChromecastController::isCurrent(const ChromecastSession& session) const {
  std::lock_guard lock(mutex_);
  return session_.get() == &session;
}

std::shared_ptr<OCDeviceManager> ChromecastController::deviceManager() const {
  auto session = currentSession();
  return session ? session->manager() : nullptr;
}

std::shared_ptr<OCDefaultMediaReceiverController> ChromecastController::receiverApp() const {
  auto session = currentSession();
  return session ? session->receiver() : nullptr;
}

void ChromecastController::post(const char* name, Dict userInfo) {
  NotificationCenter::defaultCenter().post(Notification(name, std::move(userInfo)));
}

// --- receivers ----------------------------------------------------------------

void ChromecastController::setRendererRegistry(RendererRegistry registry) {
  // A receiver owed a STOP is tried at once when it is listed again, wherever.
  // One whose loss was told answers again.
  if (auto add = std::move(registry.addMediaRenderer)) {
    std::weak_ptr<ChromecastOwedStops> owed = owedStops_;
    std::weak_ptr<ChromecastController> weak = weak_from_this();
    registry.addMediaRenderer = [add, owed, weak](std::shared_ptr<CRVNRendererDevice> device) {
      const std::string uuid = device ? device->uuid().value_or("") : "";
      const std::string name = device ? device->friendlyName().value_or("") : "";
      const std::string host = device ? device->host().value_or("") : "";
      add(std::move(device));
      if (auto stops = owed.lock()) stops->receiverListed(uuid);
      if (auto self = weak.lock()) self->receiverAnswers(uuid, name, host, "it is listed");
    };
  }
  receivers_->setRendererRegistry(std::move(registry));
}
void ChromecastController::setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress) {
  receivers_->setIsLocalAddress(std::move(isLocalAddress));
}
void ChromecastController::scanChromecastDevices() { receivers_->scan(); }
void ChromecastController::stopScanningChromecastDevices() { receivers_->stopScanning(); }
void ChromecastController::reloadChromecastDevice() { receivers_->reload(); }
std::vector<std::shared_ptr<ChromecastDevice>> ChromecastController::devices() const {
  return receivers_->devices();
}
void ChromecastController::setChosenReceiver(std::optional<std::string> uuid, const std::string& address) {
  receivers_->setChosenReceiver(std::move(uuid), address);
}
void ChromecastController::fetchDescription(DescriptionFetchQueue::Job job) {
  receivers_->fetchDescription(std::move(job));
}

bool ChromecastController::chromecastDeviceDidStopAnswering(const std::shared_ptr<ChromecastDevice>& device,
                                                            bool newSilence) {
  std::shared_ptr<ChromecastSession> silentSession;
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    const auto& record = device->gckDevice();
    if (session_ && record && session_->device()->friendlyName == record->friendlyName &&
        session_->device()->ipAddress() == record->ipAddress()) {
      // The play there ends no sooner than its reconnection gives up.
      held = session_->wanted();
      // A receiver that went silent keeps its connection open for a long
      // while: that connection counts as lost now.
      if (held && newSilence && !disconnectReceived_ && session_->connected()) silentSession = session_;
    }
  }
  if (silentSession) {
    CRVNLog(this, "The Cast device no longer answers its heartbeat: its connection is given up");
    silentSession->loseConnection();
    sessionConnectionDidFail(*silentSession);
  }
  if (!held) receivers_->deviceDidStopAnswering(device);
  return held;
}

void ChromecastController::chromecastDeviceAnswersAgain(const std::shared_ptr<ChromecastDevice>& device) {
  receiverAnswers(device->uuid().value_or(""), device->friendlyName().value_or(""),
                  device->host().value_or(""), "its heartbeat is answered");
}

void ChromecastController::receiverAnswers(const std::string& uuid, const std::string& name,
                                           const std::string& host, const char* how) {
  for (const auto& receiver : awayReceivers_.answering(uuid, name, host)) {
    CRVNLog(this, format("\"%s\" at %s answers again (%s): its loss is over", receiver.friendlyName.c_str(),
                         receiver.host.c_str(), how));
    post(kPlaysAgainNotification, receiverKeys(receiver));
  }
}

// --- playing ------------------------------------------------------------------

void ChromecastController::playOnDevice(const std::shared_ptr<ChromecastDevice>& device,
                                        const std::string& url, const std::string&,
                                        std::shared_ptr<const CRVNPlaybackOptions> options) {
  if (!device) return;
  if (!options) options = CRVNPlaybackOptions::defaultOptions();
  cancelReconnection();
  std::shared_ptr<ChromecastSession> session;
  {
    std::lock_guard lock(mutex_);
    urlToPlay_ = url;
    networkChanged_ = false;
    device_ = device->gckDevice();
    listedReceiver_ = {device->friendlyName().value_or(""), device->uuid().value_or(""),
                       device->host().value_or("")};
    reconnectFailures_ = 0;
    lossReconnection_.reset();
    session = session_;
  }
  const int32_t attempt = ++playbackAttempt_;
  // A mirroring's LOAD carries the stream token of the mirroring that made
  // the request, whenever it goes (after a launch, on a try again).
  const std::string streamToken = isScreenStream(url) ? CRVNStreamToken::screenToken() : std::string();
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  auto load = [weak, url, options, streamToken] {
    if (auto self = weak.lock()) self->loadMedia(url, options, streamToken);
  };
  if (session && session->connected()) {
    // The kept connection serves the new request: its LOAD goes at once.
    session->serve(attempt, load);
    loadMedia(url, options, streamToken);
  } else {
    connectToDevice(device->gckDevice(), load, attempt, {});
  }
  schedulePlayCheck(attempt, kPlayCheckDelay);
}

void ChromecastController::schedulePlayCheck(int32_t attempt, Duration delay) {
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  mainQueue().after(delay, [weak, attempt] {
    if (auto self = weak.lock()) self->playCheck(attempt);
  });
}

std::shared_ptr<ChromecastSession> ChromecastController::connectToDevice(
    std::shared_ptr<OCDevice> device, std::function<void()> completion, int32_t attempt,
    ChromecastSession::Inherited inherited) {
  std::string appID;
  uint64_t serial = 0;
  ListedReceiver listed;
  {
    std::lock_guard lock(mutex_);
    appID = appID_;
    serial = ++sessionSerial_;
    listed = listedReceiver_;
  }
  auto session = ChromecastSession::create(
      device, serial, std::weak_ptr<ChromecastSessionHost>(shared_from_this()), std::move(appID), attempt,
      std::move(completion), std::move(inherited), std::move(listed));
  std::shared_ptr<ChromecastSession> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(session_, session);
  }
  // Named as the new session's receiver now: a STOP owed elsewhere would be
  // told under the wrong name. A change of device ends the session first.
  if (replaced) endSession(replaced, "A new Cast session takes the place of this one", false);
  // The TV played to is probed every second from now on.
  receivers_->becameTheTV(*device);
  session->connect();
  return session;
}

void ChromecastController::endSession(const std::shared_ptr<ChromecastSession>& session,
                                      const std::string& why, bool mayOweStop) {
  const bool unreachable = mayOweStop && !session->connected();
  {
    std::lock_guard lock(mutex_);
    if (session_ == session) session_.reset();
    std::erase_if(endedSessions_, [](const auto& ended) { return ended->isFinished(); });
    endedSessions_.push_back(session);
  }
  session->end(why);
  if (unreachable) oweStopOf(*session);
}

void ChromecastController::oweStopOf(const ChromecastSession& session) {
  auto applicationSession = session.applicationSessionId();
  if (!applicationSession || sessionIsSuperseded(session)) return;
  // Named as the session's own receiver: another TV may have been chosen since.
  const ListedReceiver& receiver = session.listedReceiver();
  CRVNLog(this, format("Application session %s at %s is stopped once the Cast device is reached again",
                       applicationSession->c_str(), receiver.host.c_str()));
  owedStops_->owe(session.device(), *applicationSession, receiver);
}

void ChromecastController::sessionDidConnect(ChromecastSession& session) {
  if (!isCurrent(session)) return;
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakSession = session.shared_from_this();
  mainQueue().after(kStepDelay, [weak, weakSession] {
    auto self = weak.lock();
    auto target = weakSession.lock();
    if (self && target && self->isCurrent(*target)) self->launchApplication(target);
  });
}

void ChromecastController::launchApplication(const std::shared_ptr<ChromecastSession>& session) {
  {
    std::lock_guard lock(mutex_);
    if (urlToPlay_.empty() || !device_) return;
  }
  session->launchApplication();
}

void ChromecastController::sessionDidLaunch(ChromecastSession& session) {
  {
    std::lock_guard lock(mutex_);
    if (session_.get() != &session) return;
    // What runs at the receiver is this session's from now on.
    latestLaunchAt_[placeOf(*session.device())] = session.serial();
  }
  // A reconnection connects only once the description at the lost
  // receiver's address names it (reconnect): the receiver that answers its
  // LAUNCH there is the one lost, and it answers again.
  const ListedReceiver& receiver = session.listedReceiver();
  owedStops_->forgive(*session.device(), receiver);
  if (session.lossReported())
    receiverAnswers(receiver.uuid, receiver.friendlyName, receiver.host,
                    "its reconnection's LAUNCH is answered");
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakSession = session.shared_from_this();
  mainQueue().after(kStepDelay, [weak, weakSession] {
    auto self = weak.lock();
    auto target = weakSession.lock();
    if (!self || !target || !self->isCurrent(*target) || !target->wanted()) return;
    if (auto completion = target->completion()) completion();
  });
}

void ChromecastController::sessionMediaStatusDidUpdate(ChromecastSession& session,
                                                       std::shared_ptr<const OCMediaStatus> mediaStatus) {
  if (!isCurrent(session)) return;
  // A play the user stopped has ended for the device layer (the stop told
  // it): what its receiver says of it since (the answer to its STOP, late
  // maybe) is kept but not told, or it would be taken for the state of the
  // next start, whose request may be on its way.
  updateStatus(std::move(mediaStatus), session.wanted());
}

bool ChromecastController::sessionIsSuperseded(const ChromecastSession& session) {
  std::lock_guard lock(mutex_);
  auto latest = latestLaunchAt_.find(placeOf(*session.device()));
  return latest != latestLaunchAt_.end() && latest->second > session.serial();
}

void ChromecastController::sessionWasRefused(ChromecastSession& session, const std::string& what) {
  if (!isCurrent(session)) return;
  const auto ending = endingOf(session);
  endSession(session.shared_from_this(), "The Cast session ends: " + what);
  if (ending.wanted) postFailure(session, kRefusedTitle, kRefusedMessage, false);
  post(kStateChangedNotification);
}

void ChromecastController::sessionPlaysAgain(ChromecastSession& session) {
  const ListedReceiver& receiver = session.listedReceiver();
  {
    std::lock_guard lock(mutex_);
    if (session_.get() != &session) return;
    reconnectFailures_ = 0;
    lossReconnection_.reset();
  }
  if (!session.lossReported()) return;
  session.setLossReported(false);
  CRVNLog(this, format("The media plays again on \"%s\" at %s", receiver.friendlyName.c_str(),
                       receiver.host.c_str()));
  receiverAnswers(receiver.uuid, receiver.friendlyName, receiver.host, "its play runs again");
}

std::optional<std::string> ChromecastController::serverURL() const {
  std::function<std::optional<std::string>()> source;
  {
    std::lock_guard lock(mutex_);
    source = serverURLSource_;
  }
  auto server = source ? source() : std::nullopt;
  if (!server || server->empty()) return std::nullopt;
  return server;
}

std::optional<ChromecastController::LoadTarget> ChromecastController::loadTargetFor(
    const std::string& url, const CRVNPlaybackOptions& options, const std::string& streamToken) const {
  if (isScreenStream(url)) {
    auto server = serverURL();
    if (!server) return std::nullopt;
    std::string base = *server;
    if (base.back() != '/') base += '/';
    const std::string query = queryOf(url);
    // Only the receiver learns the token, inside the LOAD over TLS.
    return LoadTarget{
        CRVNStreamToken::appendedTo(base + "spiegel?" + (query.empty() ? "" : query + "&") + "chunked=true",
                                    streamToken),
        "video/mp4"};
  }
  if (CRVNHLSPlaylistURL::isPlaylist(url)) {
    if (options.forceNativeHLS()) return LoadTarget{url, "application/vnd.apple.mpegurl"};
    auto server = serverURL();
    if (!server) return std::nullopt;
    return LoadTarget{HLSm3u8Proxy::encodeToLocalURL(url, true, *server), "application/vnd.apple.mpegurl"};
  }
  return LoadTarget{url, options.forcedContentType().value_or("video/mp4")};
}

void ChromecastController::loadMedia(const std::string& url,
                                     std::shared_ptr<const CRVNPlaybackOptions> options,
                                     const std::string& streamToken) {
  auto session = currentSession();
  {
    std::lock_guard lock(mutex_);
    if (!device_ || !session) return;
  }
  if (isScreenStream(url) && (streamToken.empty() || streamToken != CRVNStreamToken::screenToken()))
    return endStartWithoutStream(session);
  if (!options) options = CRVNPlaybackOptions::defaultOptions();
  if (HLSm3u8Proxy::needsCORSProbe(url)) {
    // The wrapper's CORS probe waits for the network: it runs off the main
    // queue, and the load comes back to it.
    std::weak_ptr<ChromecastController> weak = weak_from_this();
    std::weak_ptr<ChromecastSession> weakSession = session;
    HLSProxyDataProvider::queue()->async([weak, weakSession, url, options, streamToken] {
      auto self = weak.lock();
      if (!self) return;
      auto target = self->loadTargetFor(url, *options, streamToken);
      mainQueue().async([weak, weakSession, url, target] {
        auto controller = weak.lock();
        auto session = weakSession.lock();
        if (controller && session) controller->loadTarget(session, url, target);
      });
    });
    return;
  }
  loadTarget(session, url, loadTargetFor(url, *options, streamToken));
}

void ChromecastController::endStartWithoutStream(const std::shared_ptr<ChromecastSession>& session) {
  // Ended, or no longer wanted: it loads nothing anyway.
  if (!isCurrent(*session) || !session->wanted()) return;
  endSession(session,
             "WARNING: the mirroring of this play request has ended: its LOAD, without the "
             "stream's token, is not sent, and the Cast session ends");
  // While another mirroring starts, a Stopped now would be taken for its
  // end; otherwise the device layer learns that this start has ended. The
  // mirroring engine has told the user why its mirroring ended.
  if (CRVNStreamToken::screenToken().empty()) post(kStateChangedNotification);
}

void ChromecastController::loadTarget(const std::shared_ptr<ChromecastSession>& session,
                                      const std::string& url, const std::optional<LoadTarget>& target) {
  // A session that ended, or that the user no longer wants, loads nothing.
  if (!isCurrent(*session) || !session->wanted()) return;
  if (!target) {
    CRVNLog(this, format("WARNING: no media URL to load for %s", url.c_str()));
    return;
  }
  CRVNLog(this, format("Chromecast content-type = %s mediaURL : %s", target->contentType.c_str(),
                       target->mediaURL.c_str()));
  session->load(target->mediaURL, target->contentType);
}

void ChromecastController::updateStatus(std::shared_ptr<const OCMediaStatus> mediaStatus, bool tell) {
  {
    std::lock_guard lock(mutex_);
    status_ = mediaStatus;
  }
  if (!mediaStatus || !tell) return;
  Dict userInfo{{kRendererStateKey, dictionaryFromStatus(*mediaStatus)}};
  const auto& information = mediaStatus->mediaInformation();
  if (information && information->streamDuration() > 0)
    userInfo.set(kCurrentMediaDurationKey, information->streamDuration());
  post(kStateChangedNotification, std::move(userInfo));
}

void ChromecastController::playCheck(int32_t attempt) {
  auto session = currentSession();
  // A later request (on this session or another) has its own check.
  if (!session || session->attempt() != attempt || playbackAttempt_.load() != attempt) return;
  // A play the user stopped has ended for the device layer (the stop told
  // it): its check neither ends nor tells anything, since the next start may
  // be under way already, its request not here yet. Its kept connection
  // waits for that request.
  if (!session->wanted()) return;
  // A lost play is left to its reconnections, each of which has its own
  // check, and to their bounds; so is one they brought back.
  if (session->requestLost() || session->isReconnection()) return;
  // A start whose connection the receiver took late (a try after the first
  // failed) has the check's time from then on for its launch and load.
  if (const auto taken = session->connectedAt(); taken && session->connected()) {
    const TimePoint now = currentClock()->now();
    if (*taken + kPlayCheckDelay > now) return schedulePlayCheck(attempt, *taken + kPlayCheckDelay - now);
  }
  // A start is over once its media has run, also when it has ended since.
  if (session->mediaRan()) return;
  // A start still tried again is tried no more.
  cancelReconnection();
  // The user hears of a start that the receiver left unanswered, unless the
  // user stopped.
  const bool tell = session->wanted();
  endSession(session, format("The Cast session ends: %s %.0f s after the play request",
                             session->startProgress().c_str(),
                             std::chrono::duration<double>(kPlayCheckDelay).count()));
  if (tell) tellNotStarted(*session);
  post(kStateChangedNotification);
}

void ChromecastController::pause() {
  auto receiver = receiverApp();
  if (!receiver) return;
  auto current = receiver->mediaStatus();
  if (current && current->playerState() == OCMediaPlayerState::PAUSED)
    receiver->play();
  else
    receiver->pause();
}

void ChromecastController::play() {
  if (auto receiver = receiverApp()) receiver->play();
}

void ChromecastController::seekToPosition(double position) {
  if (auto receiver = receiverApp()) receiver->seekToPosition(position);
}

void ChromecastController::stop() {
  auto session = currentSession();
  if (!session) return;
  bool reconnecting = false;
  {
    std::lock_guard lock(mutex_);
    reconnecting = disconnectReceived_;
  }
  // A reconnection that has not brought the play back holds nothing of it
  // to stop but what it launched: it ends, as a start does.
  const bool unrestored = session->isReconnection() && !session->restored();
  if (session->played() && session->launched() && !reconnecting && !unrestored) {
    // The media stops; the connection is kept for the next request.
    session->unwant();
    if (session->stopMedia()) watchStopAnswer(session);
    return;
  }
  cancelReconnection();
  endSession(session, reconnecting ? "Stop while the connection to the Cast device is lost: what it "
                                     "launched is stopped once it is reached again"
                      : unrestored
                          ? "Stop before the reconnection brought the play back: what it launched is "
                            "stopped"
                          : "Stop during the start of the Cast session: nothing more of it is sent");
  // The session has ended here, as a disconnect tells.
  post(kStateChangedNotification);
}

void ChromecastController::watchStopAnswer(const std::shared_ptr<ChromecastSession>& session) {
  const int32_t attempt = session->attempt();
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakSession = session;
  mainQueue().after(kStopAnswerLimit, [weak, weakSession, attempt] {
    auto self = weak.lock();
    auto target = weakSession.lock();
    // A new play request on the connection, or its end, has its own course.
    if (!self || !target || !self->isCurrent(*target) || target->attempt() != attempt || target->wanted() ||
        !target->stopUnanswered())
      return;
    {
      std::lock_guard lock(self->mutex_);
      if (self->disconnectReceived_) return;
    }
    target->loseConnection();
    self->endSession(target,
                     format("WARNING: the TV did not answer the STOP within %.0f s: its connection "
                            "counts as lost, and what it launched is stopped once it is reached again",
                            std::chrono::duration<double>(kStopAnswerLimit).count()));
    post(kStateChangedNotification);
  });
}

std::vector<ChromecastSession::ListedReceiver> ChromecastController::receiversOwedAStop() const {
  return owedStops_->owedReceivers();
}

bool ChromecastController::finishEndedSessionsBeforeQuit(Duration limit) {
  std::vector<std::shared_ptr<ChromecastSession>> pending;
  {
    std::lock_guard lock(mutex_);
    pending = endedSessions_;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool all = true;
  for (const auto& ended : pending) {
    const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    all = ended->finishBeforeQuit(std::max(left, Duration::zero())) && all;
  }
  return all;
}

void ChromecastController::disconnect() {
  CRVNLog(this, "-[ChromecastController disconnect]");
  bool cutOff = false;
  {
    std::lock_guard lock(mutex_);
    cutOff = disconnectReceived_ || networkChanged_;
  }
  cancelReconnection();
  auto session = currentSession();
  if (!session) return;
  // A play whose receiver was lost, and that was still being brought back
  // (another TV was chosen, this computer's network went), ends here: its
  // loss was told, and so is its end.
  const bool lostPlay = session->wanted() && session->lossReported();
  // Its connection may look up while nothing reaches the receiver.
  cutOff = cutOff || session->lossReported();
  const auto ending = endingOf(*session);  // read before the end, which unwants the session
  endSession(session, "The Cast session ends: disconnected", !cutOff);
  if (cutOff) oweStopOf(*session);
  post(kStateChangedNotification);
  if (lostPlay) tellEnd(*session, ending);
}

void ChromecastController::sendAppDetails(const std::string& appDetails) {
  if (auto receiver = receiverApp()) receiver->sendAppDetails(Value(appDetails));
}

// --- failures and the reconnection ---------------------------------------------

void ChromecastController::handlePlaybackFailure(const std::shared_ptr<ChromecastSession>& session) {
  const bool told = session->lossReported();
  // The loss is of the request served now, even when an earlier one's was told.
  session->setLossReported(true);
  // Told once a session, also when the receiver answered again (its
  // description, say) before a try failed: nothing might tell it back then.
  if (told) return;
  awayReceivers_.told(session->listedReceiver());
  postFailure(*session, kLostReceiverTitle, kLostReceiverMessage, true);
}

ChromecastController::Ending ChromecastController::endingOf(const ChromecastSession& session) {
  return Ending{.wanted = session.wanted(), .played = session.played()};
}

void ChromecastController::tellEnd(const ChromecastSession& session, const Ending& ending) {
  if (!ending.wanted) return;
  if (!ending.played) return tellNotStarted(session);
  bool mirroring = false;
  {
    std::lock_guard lock(mutex_);
    mirroring = isScreenStream(urlToPlay_);
  }
  if (mirroring)
    postFailure(session, kMirroringStoppedTitle, kMirroringStoppedMessage, false);
  else
    postFailure(session, kFileStoppedTitle, kFileStoppedMessage, false);
}

bool ChromecastController::receiverIsGone(const ChromecastSession& session) const {
  // Two probes in a row unanswered: the receiver stays listed only while the session holds it.
  for (const auto& device : receivers_->devices())
    if (device->gckDevice() == session.device()) return device->heartBeatFailureCount() > 1;
  return false;
}

void ChromecastController::tellNotStarted(const ChromecastSession& session) {
  if (!receiverIsGone(session)) return postFailure(session, kNotStartedTitle, kNotStartedMessage, false);
  const ListedReceiver& receiver = session.listedReceiver();
  CRVNLog(this, format("\"%s\" at %s no longer answers: the user is told that the TV is gone",
                       receiver.friendlyName.c_str(), receiver.host.c_str()));
  // No loss under way: nothing connects to it again, the start is over.
  postFailure(session, kLostReceiverTitle, kLostReceiverMessage, false);
}

Dict ChromecastController::receiverKeys(const ListedReceiver& receiver) {
  return Dict{{kFailureDeviceUUIDKey, receiver.uuid},
              {kFailureDeviceNameKey, receiver.friendlyName},
              {kFailureDeviceHostKey, receiver.host}};
}

Dict ChromecastController::failureInfo(const ListedReceiver& receiver, const char* titleFormat,
                                       const char* message, bool deviceLost) {
  const std::string name = receiver.friendlyName.empty() ? "The TV" : receiver.friendlyName;
  Dict info = receiverKeys(receiver);
  info.set(kFailureReasonKey, 2);
  info.set(kFailureAlertHeaderKey, format(titleFormat, name.c_str()));
  info.set(kFailureAlertMessageKey, message);
  info.set(kFailureDeviceLostKey, deviceLost);
  return info;
}

Dict ChromecastController::stopOwedInfo(const ListedReceiver& receiver, const char* titleFormat,
                                        const char* message) {
  Dict info = failureInfo(receiver, titleFormat, message, false);
  info.set(kFailureStopOwedKey, true);
  return info;
}

void ChromecastController::postFailure(const ChromecastSession& session, const char* titleFormat,
                                       const char* message, bool deviceLost) {
  post(kPlaybackFailureNotification, failureInfo(session.listedReceiver(), titleFormat, message, deviceLost));
}

void ChromecastController::sessionConnectionDidFail(ChromecastSession& session) {
  auto failed = session.shared_from_this();
  Duration delay{};
  enum class Outcome { reconnect, forgotten, givenUp } outcome = Outcome::reconnect;
  bool start = false;
  bool givesUpLater = false;
  {
    std::lock_guard lock(mutex_);
    // A failure of a replaced session, or a repeat while a reconnection is pending, schedules nothing.
    if (session_ != failed || disconnectReceived_) return;
    start = failed->isStart();
    if (!failed->wanted()) {
      outcome = Outcome::forgotten;
    } else if (!start) {
      // A lost play's tries go by the time since the loss, however they fail.
      const auto step = lossReconnection_.failed(currentClock()->now());
      if (step.givesUp && step.delay == Duration::zero()) {
        outcome = Outcome::givenUp;
      } else {
        delay = step.delay;
        givesUpLater = step.givesUp;
        disconnectReceived_ = true;
      }
    } else if (reconnectFailures_ >= kMaxReconnections) {
      outcome = Outcome::givenUp;
    } else {
      delay = std::min<Duration>(kStepDelay * (int64_t(1) << reconnectFailures_), kMaxReconnectDelay);
      ++reconnectFailures_;
      disconnectReceived_ = true;
    }
  }
  if (outcome != Outcome::reconnect) {
    const auto ending = endingOf(*failed);  // read before the end, which unwants the session
    // A stopped session's STOP, once answered, reached the receiver before it closed the connection.
    endSession(failed,
               outcome == Outcome::forgotten
                   ? "The Cast device closed the connection of a stopped session; it is not opened again"
                   : "WARNING: the receiver does not answer; no further reconnection",
               // A stop that the receiver closed on unanswered did not reach it.
               outcome == Outcome::givenUp || failed->stopUnanswered());
    // The session has ended: the device layer must not go on showing it as playing.
    post(kStateChangedNotification);
    if (outcome == Outcome::givenUp) tellEnd(*failed, ending);
    return;
  }
  // A start that the receiver did not take (or dropped before its LOAD was
  // answered) is no lost play: it is tried again, as a start, until its
  // play check.
  if (start)
    CRVNLog(this,
            format("The Cast device did not take the connection of the start: it is tried again in %.0f s",
                   std::chrono::duration<double>(delay).count()));
  else
    handlePlaybackFailure(failed);
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakFailed = failed;
  auto pending = mainQueue().after(delay, [weak, weakFailed, givesUpLater] {
    auto self = weak.lock();
    auto target = weakFailed.lock();
    if (!self || !target) return;
    if (givesUpLater)
      self->giveUpReconnection(target);
    else
      self->reconnect(target);
  });
  std::lock_guard lock(mutex_);
  reconnection_ = pending;
}

void ChromecastController::cancelReconnection() {
  std::lock_guard lock(mutex_);
  reconnection_.cancel();
  disconnectReceived_ = false;
  ++receiverCheck_;
}

void ChromecastController::reconnect(const std::shared_ptr<ChromecastSession>& failed) {
  const bool start = failed->isStart();
  uint64_t check = 0;
  {
    std::lock_guard lock(mutex_);
    // Another session (a play request, a new device) replaced the failed one.
    if (session_ != failed) return;
    // A lost play's reconnection stays pending while the receiver's address is checked.
    if (start)
      disconnectReceived_ = false;
    else
      check = ++receiverCheck_;
  }
  if (start) {
    // The start goes on: its LOAD once the application is up; only what it
    // launched is taken over.
    connectToDevice(failed->device(), failed->load(), failed->attempt(),
                    {.played = false,
                     .status = nullptr,
                     .lossReported = false,
                     .applicationSessionId = failed->applicationSessionId()});
    return;
  }
  // Another receiver may have taken the lost one's address meanwhile: nothing
  // goes there, not even a CONNECT, before the description there names the
  // lost receiver.
  const ListedReceiver& receiver = failed->listedReceiver();
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakFailed = failed;
  ChromecastDevice::readReceiverAt(failed->device()->ipAddress(), receiver.uuid, receiver.friendlyName,
                                   [weak, weakFailed, check](ChromecastDevice::ReceiverAt found) {
                                     mainQueue().async([weak, weakFailed, check, found] {
                                       auto self = weak.lock();
                                       auto target = weakFailed.lock();
                                       if (self && target) self->receiverChecked(target, check, found);
                                     });
                                   });
}

void ChromecastController::receiverChecked(const std::shared_ptr<ChromecastSession>& failed, uint64_t check,
                                           ChromecastDevice::ReceiverAt found) {
  {
    std::lock_guard lock(mutex_);
    // A play request, a stop or a disconnect has ended the reconnection since.
    if (session_ != failed || !disconnectReceived_ || receiverCheck_ != check) return;
    disconnectReceived_ = false;
  }
  if (found == ChromecastDevice::ReceiverAt::itIs) return reconnectLostPlay(failed);
  const ListedReceiver& receiver = failed->listedReceiver();
  const std::string address = failed->device()->ipAddress();
  if (found == ChromecastDevice::ReceiverAt::another)
    CRVNLog(this, format("Another receiver than \"%s\" is at %s: the reconnection sends it nothing, and its "
                         "loss goes on",
                         receiver.friendlyName.c_str(), address.c_str()));
  else
    CRVNLog(this, format("The description at %s could not be read (%s): the reconnection sends nothing to "
                         "\"%s\" there, and its loss goes on",
                         address.c_str(),
                         found == ChromecastDevice::ReceiverAt::unanswered ? "no answer"
                                                                           : "no receiver's description",
                         receiver.friendlyName.c_str()));
  // A try that failed: the next one follows in its time, or the play is given up.
  sessionConnectionDidFail(*failed);
}

void ChromecastController::reconnectLostPlay(const std::shared_ptr<ChromecastSession>& failed) {
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  // The relaunched application is asked for the state of the media that played.
  auto session = connectToDevice(
      failed->device(),
      [weak] {
        auto self = weak.lock();
        auto session = self ? self->currentSession() : nullptr;
        if (!session) return;
        if (auto receiver = session->receiver()) receiver->requestMediaStatus(session->status());
      },
      failed->attempt(), failed->inheritance());
  std::weak_ptr<ChromecastSession> weakSession = session;
  mainQueue().after(kPlayCheckDelay, [weak, weakSession] {
    auto self = weak.lock();
    auto target = weakSession.lock();
    if (self && target) self->reconnectionCheck(target);
  });
}

void ChromecastController::giveUpReconnection(const std::shared_ptr<ChromecastSession>& failed) {
  {
    std::lock_guard lock(mutex_);
    if (session_ != failed || !disconnectReceived_) return;
    disconnectReceived_ = false;
  }
  // The last try's slot has ended: this failure gives up.
  sessionConnectionDidFail(*failed);
}

void ChromecastController::reconnectionCheck(const std::shared_ptr<ChromecastSession>& session) {
  {
    std::lock_guard lock(mutex_);
    // A failure since has its own reconnection, and that its own check.
    if (session_ != session || disconnectReceived_) return;
  }
  // A play request on the reconnected session since has its own check.
  if (!session->isReconnection() || session->restored() || !session->wanted()) return;
  const auto ending = endingOf(*session);
  endSession(session, format("The Cast session ends: its reconnection did not bring the media back within "
                             "%.0f s (%s)",
                             std::chrono::duration<double>(kPlayCheckDelay).count(),
                             session->startProgress().c_str()));
  tellEnd(*session, ending);
  post(kStateChangedNotification);
}

}  // namespace crvn

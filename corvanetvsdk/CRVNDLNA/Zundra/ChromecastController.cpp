#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNNetworking.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/streaming/HLSProxyDataProvider.h"
#include "corvanetvsdk/streaming/HLSm3u8Proxy.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {

// The query of a URL text ("" without one).
std::string queryOf(const std::string& url) {
  const auto mark = url.find('?');
  if (mark == std::string::npos) return {};
  const auto fragment = url.find('#', mark);
  return url.substr(mark + 1, fragment == std::string::npos ? std::string::npos : fragment - mark - 1);
}

// Receivers' description fetches: a few under way, one an address, and the
// descriptions of new receivers begun at a bounded rate after a first burst.
constexpr DescriptionFetchQueue::Limits kDescriptionFetchLimits{.fetches = 8,
                                                                .fetchesPerHost = 1,
                                                                .fetchesToFailedHosts = 4,
                                                                .newDevices = 64,
                                                                .burst = 16,
                                                                .interval = std::chrono::seconds(2),
                                                                .hosts = 256};

// Description fetches have workers of their own, apart from the heartbeats and
// from the shared ones of SOAP actions and other requests; the controller's
// queue of fetches keeps no more under way than there are workers.
HttpStreamHandle startDescriptionFetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  static HttpWorkers& workers = HttpWorkers::create(kDescriptionFetchLimits.fetches);
  workers.performAsync(std::move(request), std::move(done));
  return HttpStreamHandle();
}

// The main queue of the moment, which the host may replace (tests install one
// of their own for each case). The fetches must begin there: a request's
// worker thread belongs to the network of the thread that started it.
class CurrentMainQueue final : public DispatchQueue {
 public:
  CurrentMainQueue() : DispatchQueue("main") {}
  void async(Task task) override { mainQueue().async(std::move(task)); }
  bool isCurrent() const override { return mainQueue().isCurrent(); }
};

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
  std::shared_ptr<ChromecastController> controller(new ChromecastController(std::move(scanQueue)));
  std::weak_ptr<ChromecastController> weak = controller;
  controller->descriptionFetches_ =
      DescriptionFetchQueue::create(controller->descriptionQueue_, kDescriptionFetchLimits,
                                    &startDescriptionFetch, [weak](const std::string& host) {
                                      auto self = weak.lock();
                                      return self ? self->describedDevicesAt(host) : size_t{0};
                                    });
  controller->chromecastScanner_->addListener(controller);
  controller->observeNotifications();
  return controller;
}

ChromecastController::ChromecastController(std::shared_ptr<DispatchQueue> scanQueue)
    : chromecastScanner_(OCDeviceScanner::init(std::move(scanQueue))),
      descriptionQueue_(std::make_shared<CurrentMainQueue>()),
      appID_(CRVNSettings::castReceiverAppID()) {}

ChromecastController::~ChromecastController() {
  // The bus registers its observers on the default centre: this one call ends
  // both observations, from whatever thread releases the controller.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void ChromecastController::observeNotifications() {
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  auto reload = [weak](const Notification&) {
    if (auto self = weak.lock()) self->reloadChromecastDevice();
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

void ChromecastController::setRendererRegistry(RendererRegistry registry) {
  std::lock_guard lock(mutex_);
  registry_ = std::move(registry);
}

void ChromecastController::setChosenReceiverUUID(std::optional<std::string> uuid) {
  std::lock_guard lock(mutex_);
  registrations_.keepHomeOf(std::move(uuid));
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

std::vector<std::shared_ptr<ChromecastDevice>> ChromecastController::devices() const {
  std::lock_guard lock(mutex_);
  return chromeCastDevices_;
}

void ChromecastController::post(const char* name, Dict userInfo) {
  NotificationCenter::defaultCenter().post(Notification(name, std::move(userInfo)));
}

// --- receivers and the device list -------------------------------------------

void ChromecastController::setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress) {
  chromecastScanner_->setIsLocalAddress(std::move(isLocalAddress));
}

void ChromecastController::scanChromecastDevices() {
  allowNewDevices_ = true;
  chromecastScanner_->startScan();
}

void ChromecastController::stopScanningChromecastDevices() {
  allowNewDevices_ = false;
  {
    std::lock_guard lock(mutex_);
    lostReceivers_.clear();
    searchRenewal_.cancel();
    renewalScheduled_ = false;
  }
  chromecastScanner_->stopScan();
}

void ChromecastController::reloadChromecastDevice() {
  // Only a running search is reloaded: once the services have stopped it, a
  // network change must not start discovery again (nor empty the list while
  // the program quits).
  if (!allowNewDevices_) return;
  clearDeviceList();
  stopScanningChromecastDevices();
  scanChromecastDevices();
}

void ChromecastController::deviceDidComeOnline(const std::shared_ptr<OCDevice>& device) {
  if (!device) return;
  if (!allowNewDevices_) {
    CRVNLog(this,
            "New Chromecast device detected but we are no longer accepting any new devices so this one is "
            "ignored");
    return;
  }
  std::shared_ptr<ChromecastDevice> castDevice;
  bool announcedElsewhere = false;
  {
    std::lock_guard lock(mutex_);
    // A device is one service name at one address. Any host can announce a
    // known service name at its own address: that is a record of that host,
    // described from there and listed only by its own uuid, which the
    // registrations refuse while another device holds it. A receiver on
    // two networks is thus listed once, at the address found first.
    auto listed = std::find_if(chromeCastDevices_.begin(), chromeCastDevices_.end(), [&](const auto& entry) {
      return entry->gckDevice() && entry->gckDevice()->friendlyName == device->friendlyName &&
             entry->gckDevice()->ipAddress() == device->ipAddress();
    });
    if (listed != chromeCastDevices_.end()) {
      // A new resolution of a receiver whose description is still missing asks again at once.
      if ((*listed)->described()) return;
      castDevice = *listed;
    } else {
      announcedElsewhere =
          std::any_of(chromeCastDevices_.begin(), chromeCastDevices_.end(), [&](const auto& entry) {
            return entry->gckDevice() && entry->gckDevice()->friendlyName == device->friendlyName;
          });
      const auto atAddress =
          std::count_if(chromeCastDevices_.begin(), chromeCastDevices_.end(), [&](const auto& entry) {
            const auto addresses = entry->addresses();
            return std::find(addresses.begin(), addresses.end(), device->ipAddress()) != addresses.end();
          });
      if (static_cast<size_t>(atAddress) >= kMaxDevicesPerAddress) {
        if (auto line = crowdedAddresses_.refused(
                format("WARNING: ignored a Cast receiver at %s, which has %zu already",
                       device->ipAddress().c_str(), kMaxDevicesPerAddress)))
          CRVNLog(this, *line);
        return;
      }
      castDevice = ChromecastDevice::initWithDevice(device, shared_from_this());
      chromeCastDevices_.push_back(castDevice);
    }
  }
  if (announcedElsewhere) {
    const PeerLogScope announced(PeerLogScope::UnknownSender{});
    if (auto line = otherHosts_.refused(format("Chromecast device \"%s\" is announced at %s too; the record "
                                               "of that address is a device of its own",
                                               device->friendlyName.c_str(), device->ipAddress().c_str())))
      CRVNLog(this, *line);
  }
  describe(castDevice);
}

void ChromecastController::describe(const std::shared_ptr<ChromecastDevice>& castDevice) {
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  castDevice->fetchPlayerDetails([weak](std::shared_ptr<ChromecastDevice> found, bool failure) {
    auto self = weak.lock();
    if (!self) return;
    if (failure) {
      {
        const PeerLogScope announced(PeerLogScope::UnknownSender{});
        CRVNLog(self.get(), "We could not connect to a device we found earlier");
      }
      self->retryDescriptionLater(found);
      return;
    }
    mainQueue().async([self, found] {
      RendererRegistry registry;
      std::shared_ptr<ChromecastDevice> holder;
      ChromecastRegistrations::Claim claim;
      {
        std::lock_guard lock(self->mutex_);
        // A receiver that went offline during the fetch has left the list: its
        // removal found nothing to remove, so it must not be registered now.
        const auto& listed = self->chromeCastDevices_;
        if (std::find(listed.begin(), listed.end(), found) == listed.end()) return;
        if (auto retry = self->descriptionRetries_.find(found.get());
            retry != self->descriptionRetries_.end()) {
          retry->second.pending.cancel();
          self->descriptionRetries_.erase(retry);
        }
        // Found again at its own address; a record of another host that
        // carries its name does not end the search for it.
        self->lostReceivers_.erase({found->gckDevice()->friendlyName, found->gckDevice()->ipAddress()});
        claim = self->registrations_.claim(found);
        if (!claim.listed) holder = self->registrations_.holder(found->uuid().value_or(""));
        registry = self->registry_;
      }
      if (holder) {
        // Another announcement of a listed receiver's identity: it must not
        // take the place of that receiver while the receiver answers.
        const PeerLogScope announced(PeerLogScope::UnknownSender{});
        if (auto line = self->repeatedUuids_.refused(
                format("WARNING: the Chromecast device at %s repeats the uuid of \"%s\" at %s, "
                       "which still answers; it is not listed",
                       found->host().value_or("").c_str(), holder->friendlyName().value_or("").c_str(),
                       holder->host().value_or("").c_str())))
          CRVNLog(self.get(), *line);
        return;
      }
      if (claim.displaced) {
        // The receiver answers at its own address again: the record of another
        // host listed in its absence leaves the registry before it comes back.
        const std::string displacedHost = claim.displaced->host().value_or("");
        CRVNLog(self.get(), format("Chromecast device \"%s\" answers again at %s; the device at %s that "
                                   "repeats its uuid is no longer listed",
                                   found->friendlyName().value_or("").c_str(),
                                   found->host().value_or("").c_str(), displacedHost.c_str()));
        if (registry.removeDeviceWithUUID)
          registry.removeDeviceWithUUID(found->uuid().value_or(""), displacedHost);
      }
      if (registry.addMediaRenderer) registry.addMediaRenderer(found);
    });
  });
}

void ChromecastController::fetchDescription(DescriptionFetchQueue::Job job) {
  std::weak_ptr<DescriptionFetchQueue> weak = descriptionFetches_;
  descriptionQueue_->async([weak, job = std::move(job)]() mutable {
    auto fetches = weak.lock();
    if (!fetches) return;
    if (fetches->makeRoomForNewDevice(job.host)) {
      fetches->add(std::move(job));
      return;
    }
    HttpResponse refused;
    refused.error = "too many Cast receivers waiting for their descriptions";
    refused.errorKind = HttpErrorKind::Other;
    job.done(std::move(refused));
  });
}

size_t ChromecastController::describedDevicesAt(const std::string& address) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(chromeCastDevices_.begin(), chromeCastDevices_.end(), [&](const auto& entry) {
        if (!entry->described()) return false;
        const auto addresses = entry->addresses();
        return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
      }));
}

void ChromecastController::retryDescriptionLater(const std::shared_ptr<ChromecastDevice>& castDevice) {
  Duration delay{};
  {
    std::lock_guard lock(mutex_);
    const auto& listed = chromeCastDevices_;
    if (std::find(listed.begin(), listed.end(), castDevice) == listed.end()) return;  // no longer announced
    auto& retry = descriptionRetries_[castDevice.get()];
    delay = std::min<Duration>(kDescriptionRetryDelay * (int64_t(1) << std::min(retry.failures, 5)),
                               kMaxDescriptionRetryDelay);
    ++retry.failures;
  }
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastDevice> weakDevice = castDevice;
  auto pending = mainQueue().after(delay, [weak, weakDevice] {
    auto self = weak.lock();
    auto target = weakDevice.lock();
    if (!self || !target || target->described()) return;
    {
      std::lock_guard lock(self->mutex_);
      const auto& listed = self->chromeCastDevices_;
      if (std::find(listed.begin(), listed.end(), target) == listed.end()) return;
    }
    self->describe(target);
  });
  std::lock_guard lock(mutex_);
  if (auto retry = descriptionRetries_.find(castDevice.get()); retry != descriptionRetries_.end()) {
    retry->second.pending.cancel();
    retry->second.pending = pending;
  } else {
    pending.cancel();  // the device left the list meanwhile
  }
}

void ChromecastController::deviceDidGoOffline(const std::shared_ptr<OCDevice>& device) {
  if (!device) return;
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  bool stays = false;
  {
    std::lock_guard lock(mutex_);
    // Any host on the link can say a receiver's goodbye: a described one is
    // probed every second and leaves when it stops answering, not before.
    // The goodbye names the service alone, so it concerns every address the
    // name was announced at.
    std::erase_if(chromeCastDevices_, [&](const std::shared_ptr<ChromecastDevice>& entry) {
      if (!entry->gckDevice() || entry->gckDevice()->friendlyName != device->friendlyName) return false;
      if (entry->described()) {
        stays = true;
        return false;
      }
      removed.push_back(entry);
      return true;
    });
    std::erase_if(lostReceivers_, [&](const auto& lost) {
      return lost.first == device->friendlyName;
    });  // no longer announced
  }
  if (stays) {
    if (auto line = goodbyes_.refused(
            format("Chromecast device \"%s\" said goodbye; it stays listed for as long as it answers",
                   device->friendlyName.c_str())))
      CRVNLog(this, *line);
  }
  if (removeDevices(removed)) postAvailabilityChangeLater();
}

void ChromecastController::chromecastDeviceDidStopAnswering(const std::shared_ptr<ChromecastDevice>& device) {
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  std::shared_ptr<ChromecastSession> silentSession;
  {
    std::lock_guard lock(mutex_);
    // A receiver that went silent keeps its connection open for a long while:
    // the loss of a session the user wants is told now, unless a failure of
    // it was told already.
    const auto& record = device->gckDevice();
    if (session_ && session_->wanted() && !disconnectReceived_ && record &&
        session_->device()->friendlyName == record->friendlyName &&
        session_->device()->ipAddress() == record->ipAddress())
      silentSession = session_;
    auto found = std::find(chromeCastDevices_.begin(), chromeCastDevices_.end(), device);
    if (found != chromeCastDevices_.end()) {
      removed.push_back(*found);
      chromeCastDevices_.erase(found);
      // Its announcement may go on unchanged: only a new search finds it again.
      if (device->gckDevice() && allowNewDevices_)
        lostReceivers_.insert({device->gckDevice()->friendlyName, device->gckDevice()->ipAddress()});
    }
  }
  if (silentSession) handlePlaybackFailure(silentSession);
  if (removeDevices(removed)) postAvailabilityChangeLater();
  renewSearchWhileReceiversAreLost();
}

void ChromecastController::renewSearchWhileReceiversAreLost() {
  {
    std::lock_guard lock(mutex_);
    if (lostReceivers_.empty() || renewalScheduled_) return;
    renewalScheduled_ = true;
  }
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  auto pending = mainQueue().after(kRenewSearchInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->renewalScheduled_ = false;
      // One whose announcement has gone since (its goodbye came before it
      // stopped answering, or the announcement expired) is missed no more.
      std::erase_if(self->lostReceivers_,
                    [&](const auto& lost) { return !self->chromecastScanner_->isAnnounced(lost.first); });
      if (self->lostReceivers_.empty() || !self->allowNewDevices_) return;
    }
    CRVNLog(self.get(), "Searching again for Chromecast devices that stopped answering");
    self->chromecastScanner_->startScan();
    self->renewSearchWhileReceiversAreLost();
  });
  std::lock_guard lock(mutex_);
  searchRenewal_ = pending;
}

bool ChromecastController::removeDevices(const std::vector<std::shared_ptr<ChromecastDevice>>& removed) {
  if (removed.empty()) return false;
  std::vector<ChromecastRegistrations::Departure> departures;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : removed) {
      auto retry = descriptionRetries_.find(device.get());
      if (retry == descriptionRetries_.end()) continue;
      retry->second.pending.cancel();
      descriptionRetries_.erase(retry);
    }
    // Only a listed device's leaving reaches the registry, which knows the
    // uuid alone: the leaving of a device that repeated it must not delist
    // the device listed for it.
    departures = registrations_.leave(removed);
  }
  for (const auto& departure : departures)
    if (departure.successor)
      CRVNLog(this, format("The Chromecast device at %s has left; the device at %s that repeats its uuid is "
                           "listed as a device of its own, for the user to choose",
                           departure.host.c_str(), departure.successor->host().value_or("").c_str()));
  if (departures.empty())
    // The registry lists a described device without uuid as it is; the others were never listed.
    return std::any_of(removed.begin(), removed.end(),
                       [](const auto& device) { return device->described() && !device->uuid(); });
  // The registry is told on the main queue, after the list lock is released,
  // so a background caller never waits for the main queue while holding it.
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  mainQueue().async([weak, departures] {
    auto self = weak.lock();
    if (!self) return;
    RendererRegistry registry;
    {
      std::lock_guard lock(self->mutex_);
      registry = self->registry_;
    }
    for (const auto& departure : departures) {
      // The registry lists no record of a uuid from another host while one is
      // listed: the leaving one goes first, and the current choice with it.
      if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(departure.uuid, departure.host);
      if (departure.successor && registry.addMediaRenderer) registry.addMediaRenderer(departure.successor);
    }
  });
  return true;
}

void ChromecastController::postAvailabilityChangeLater() {
  mainQueue().after(kStepDelay, [carried = PeerLogScope::carried()] {
    const PeerLogScope work(carried);
    post(kAvailabilityChangedNotification);
  });
}

void ChromecastController::clearDeviceList() {
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(chromeCastDevices_);
  }
  removeDevices(removed);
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
    device_ = device->gckDevice();
    listedReceiver_ = {device->friendlyName().value_or(""), device->uuid().value_or(""),
                       device->host().value_or("")};
    reconnectFailures_ = 0;
    session = session_;
  }
  const int32_t attempt = ++playbackAttempt_;
  if (session && session->connected()) {
    // The kept connection serves the new request: its LOAD goes at once.
    session->serve(attempt);
    loadMedia(url, options);
  } else {
    std::weak_ptr<ChromecastController> weak = weak_from_this();
    connectToDevice(device->gckDevice(),
                    [weak, url, options] {
                      if (auto self = weak.lock()) self->loadMedia(url, options);
                    },
                    attempt, {});
  }
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  mainQueue().after(kPlayCheckDelay, [weak, attempt] {
    if (auto self = weak.lock()) self->playCheck(attempt);
  });
}

std::shared_ptr<ChromecastSession> ChromecastController::connectToDevice(
    std::shared_ptr<OCDevice> device, std::function<void()> completion, int32_t attempt,
    ChromecastSession::Inherited inherited) {
  std::string appID;
  uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    appID = appID_;
    serial = ++sessionSerial_;
  }
  auto session =
      ChromecastSession::create(device, serial, std::weak_ptr<ChromecastSessionHost>(shared_from_this()),
                                std::move(appID), attempt, std::move(completion), std::move(inherited));
  std::shared_ptr<ChromecastSession> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(session_, session);
  }
  if (replaced) endSession(replaced, "A new Cast session takes the place of this one");
  session->connect();
  return session;
}

void ChromecastController::endSession(const std::shared_ptr<ChromecastSession>& session,
                                      const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    if (session_ == session) session_.reset();
    std::erase_if(endedSessions_, [](const auto& ended) { return ended->isFinished(); });
    endedSessions_.push_back(session);
  }
  session->end(why);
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
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakSession = session.shared_from_this();
  mainQueue().after(kStepDelay, [weak, weakSession] {
    auto self = weak.lock();
    auto target = weakSession.lock();
    if (!self || !target || !self->isCurrent(*target)) return;
    if (!target->wanted()) {
      // The user stopped a reconnecting session: its media, which played before, stops now.
      if (target->stopOwed()) target->stopMedia();
      return;
    }
    if (auto completion = target->completion()) completion();
  });
}

void ChromecastController::sessionMediaStatusDidUpdate(ChromecastSession& session,
                                                       std::shared_ptr<const OCMediaStatus> mediaStatus) {
  if (isCurrent(session)) updateStatus(std::move(mediaStatus));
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
  if (ending.stopOwed)
    postFailure(kNotStoppedTitle, kNotStoppedMessage, false);
  else if (ending.wanted)
    postFailure(kRefusedTitle, kRefusedMessage, false);
  post(kStateChangedNotification);
}

void ChromecastController::sessionPlaysAgain(ChromecastSession& session) {
  ListedReceiver receiver;
  {
    std::lock_guard lock(mutex_);
    if (session_.get() != &session) return;
    reconnectFailures_ = 0;
    receiver = listedReceiver_;
  }
  if (!session.lossReported()) return;
  session.setLossReported(false);
  CRVNLog(this, format("The media plays again on \"%s\" at %s", receiver.friendlyName.c_str(),
                       receiver.host.c_str()));
  post(kPlaysAgainNotification, Dict{{kFailureDeviceUUIDKey, receiver.uuid},
                                     {kFailureDeviceNameKey, receiver.friendlyName},
                                     {kFailureDeviceHostKey, receiver.host}});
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
    const std::string& url, const CRVNPlaybackOptions& options) const {
  if (url.find("mirror") != std::string::npos) {
    auto server = serverURL();
    if (!server) return std::nullopt;
    std::string base = *server;
    if (base.back() != '/') base += '/';
    const std::string query = queryOf(url);
    return LoadTarget{base + "spiegel?" + (query.empty() ? "" : query + "&") + "chunked=true", "video/mp4"};
  }
  if (url.find("m3u8") != std::string::npos) {
    if (options.forceNativeHLS()) return LoadTarget{url, "application/vnd.apple.mpegurl"};
    auto server = serverURL();
    if (!server) return std::nullopt;
    return LoadTarget{HLSm3u8Proxy::encodeToLocalURL(url, true, *server), "application/vnd.apple.mpegurl"};
  }
  return LoadTarget{url, options.forcedContentType().value_or("video/mp4")};
}

void ChromecastController::loadMedia(const std::string& url,
                                     std::shared_ptr<const CRVNPlaybackOptions> options) {
  auto session = currentSession();
  {
    std::lock_guard lock(mutex_);
    if (!device_ || !session) return;
  }
  if (!options) options = CRVNPlaybackOptions::defaultOptions();
  if (HLSm3u8Proxy::needsCORSProbe(url)) {
    // The wrapper's CORS probe waits for the network: it runs off the main
    // queue, and the load comes back to it.
    std::weak_ptr<ChromecastController> weak = weak_from_this();
    std::weak_ptr<ChromecastSession> weakSession = session;
    HLSProxyDataProvider::queue()->async([weak, weakSession, url, options] {
      auto self = weak.lock();
      if (!self) return;
      auto target = self->loadTargetFor(url, *options);
      mainQueue().async([weak, weakSession, url, target] {
        auto controller = weak.lock();
        auto session = weakSession.lock();
        if (controller && session) controller->loadTarget(session, url, target);
      });
    });
    return;
  }
  loadTarget(session, url, loadTargetFor(url, *options));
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

void ChromecastController::updateStatus(std::shared_ptr<const OCMediaStatus> mediaStatus) {
  {
    std::lock_guard lock(mutex_);
    status_ = mediaStatus;
  }
  if (!mediaStatus) return;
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
  auto current = session->status();
  if (current && (current->playerState() == OCMediaPlayerState::PLAYING ||
                  current->playerState() == OCMediaPlayerState::PAUSED))
    return;
  // The user hears of a start that the receiver left unanswered, unless the
  // receiver's loss has been told already or the user stopped; of a
  // reconnection that did not bring the media back, as its reconnection
  // check would tell.
  const bool tell = session->wanted() && !session->lossReported();
  const auto ending = endingOf(*session);
  endSession(session, format("The Cast session ends: %s %.0f s after the play request",
                             session->startProgress().c_str(),
                             std::chrono::duration<double>(kPlayCheckDelay).count()));
  if (session->isReconnection())
    tellEnd(ending);
  else if (tell)
    postFailure(kNotStartedTitle, kNotStartedMessage, false);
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
  if (session->played()) {
    if (session->launched() && !reconnecting) {
      // The media stops; the connection is kept for the next request.
      session->unwant();
      session->stopMedia();
      return;
    }
    // The connection is lost or coming up again: the STOP follows the relaunch.
    session->oweStop();
    {
      std::lock_guard lock(mutex_);
      reconnectFailures_ = 0;
    }
    if (!reconnecting) return;
    CRVNLog(this,
            "Stop while the connection to the Cast device is lost: it is opened again to send the STOP");
    cancelReconnection();
    reconnect(session);
    post(kStateChangedNotification);
    return;
  }
  cancelReconnection();
  endSession(session, reconnecting
                          ? "Stop while the connection to the Cast device is lost: nothing played to stop"
                          : "Stop during the start of the Cast session: nothing more of it is sent");
  // The session has ended here, as a disconnect tells.
  post(kStateChangedNotification);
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
  cancelReconnection();
  auto session = currentSession();
  if (!session) return;
  endSession(session, "The Cast session ends: disconnected");
  post(kStateChangedNotification);
}

void ChromecastController::sendAppDetails(const std::string& appDetails) {
  if (auto receiver = receiverApp()) receiver->sendAppDetails(Value(appDetails));
}

// --- failures and the reconnection ---------------------------------------------

void ChromecastController::handlePlaybackFailure(const std::shared_ptr<ChromecastSession>& session) {
  session->setLossReported(true);
  postFailure(kLostReceiverTitle, kLostReceiverMessage, true);
}

ChromecastController::Ending ChromecastController::endingOf(const ChromecastSession& session) {
  return Ending{.wanted = session.wanted(), .played = session.played(), .stopOwed = session.stopOwed()};
}

void ChromecastController::tellEnd(const Ending& ending) {
  if (ending.stopOwed) return postFailure(kNotStoppedTitle, kNotStoppedMessage, false);
  if (!ending.wanted) return;
  if (!ending.played) return postFailure(kNotStartedTitle, kNotStartedMessage, false);
  bool mirroring = false;
  {
    std::lock_guard lock(mutex_);
    mirroring = urlToPlay_.find("mirror") != std::string::npos;
  }
  if (mirroring)
    postFailure(kMirroringStoppedTitle, kMirroringStoppedMessage, false);
  else
    postFailure(kFileStoppedTitle, kFileStoppedMessage, false);
}

void ChromecastController::postFailure(const char* titleFormat, const char* message, bool deviceLost) {
  ListedReceiver receiver;
  {
    std::lock_guard lock(mutex_);
    receiver = listedReceiver_;
  }
  const std::string name = receiver.friendlyName.empty() ? "The TV" : receiver.friendlyName;
  post(kPlaybackFailureNotification, Dict{{kFailureReasonKey, 2},
                                          {kFailureAlertHeaderKey, format(titleFormat, name.c_str())},
                                          {kFailureAlertMessageKey, message},
                                          {kFailureDeviceUUIDKey, receiver.uuid},
                                          {kFailureDeviceNameKey, receiver.friendlyName},
                                          {kFailureDeviceHostKey, receiver.host},
                                          {kFailureDeviceLostKey, deviceLost}});
}

void ChromecastController::sessionConnectionDidFail(ChromecastSession& session) {
  auto failed = session.shared_from_this();
  Duration delay{};
  enum class Outcome { reconnect, forgotten, givenUp } outcome = Outcome::reconnect;
  bool firstFailure = false;
  {
    std::lock_guard lock(mutex_);
    // A failure of a replaced session, or a repeat while a reconnection is pending, schedules nothing.
    if (session_ != failed || disconnectReceived_) return;
    if (!failed->wanted() && !failed->stopOwed()) {
      outcome = Outcome::forgotten;
    } else if (reconnectFailures_ >= kMaxReconnections) {
      outcome = Outcome::givenUp;
    } else {
      delay = std::min<Duration>(kStepDelay * (int64_t(1) << reconnectFailures_), kMaxReconnectDelay);
      ++reconnectFailures_;
      firstFailure = failed->wanted() && !failed->lossReported();
      disconnectReceived_ = true;
    }
  }
  if (outcome != Outcome::reconnect) {
    const auto ending = endingOf(*failed);  // read before the end, which unwants the session
    endSession(failed,
               outcome == Outcome::forgotten
                   ? "The Cast device closed the connection of a stopped session; it is not opened again"
                   : "WARNING: the receiver does not answer; no further reconnection");
    // The session has ended: the device layer must not go on showing it as playing.
    post(kStateChangedNotification);
    if (outcome == Outcome::givenUp) tellEnd(ending);
    return;
  }
  if (firstFailure) handlePlaybackFailure(failed);
  std::weak_ptr<ChromecastController> weak = weak_from_this();
  std::weak_ptr<ChromecastSession> weakFailed = failed;
  auto pending = mainQueue().after(delay, [weak, weakFailed] {
    auto self = weak.lock();
    auto target = weakFailed.lock();
    if (self && target) self->reconnect(target);
  });
  std::lock_guard lock(mutex_);
  reconnection_ = pending;
}

void ChromecastController::cancelReconnection() {
  std::lock_guard lock(mutex_);
  reconnection_.cancel();
  disconnectReceived_ = false;
}

void ChromecastController::reconnect(const std::shared_ptr<ChromecastSession>& failed) {
  {
    std::lock_guard lock(mutex_);
    // Another session (a play request, a new device) replaced the failed one.
    if (session_ != failed) return;
    disconnectReceived_ = false;
  }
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

void ChromecastController::reconnectionCheck(const std::shared_ptr<ChromecastSession>& session) {
  {
    std::lock_guard lock(mutex_);
    // A failure since has its own reconnection, and that its own check.
    if (session_ != session || disconnectReceived_) return;
  }
  if (session->restored() || !(session->wanted() || session->stopOwed())) return;
  const auto ending = endingOf(*session);
  endSession(session, format("The Cast session ends: its reconnection did not %s within %.0f s (%s)",
                             ending.stopOwed ? "send the STOP" : "bring the media back",
                             std::chrono::duration<double>(kPlayCheckDelay).count(),
                             session->startProgress().c_str()));
  tellEnd(ending);
  post(kStateChangedNotification);
}

}  // namespace crvn

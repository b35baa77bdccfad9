#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastReceivers.h"

#include <algorithm>
#include <utility>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"
#include "platform/text/PeerLogScope.h"

namespace crvn {

namespace {

// Description fetches have workers of their own, apart from the heartbeats and
// from the shared ones of SOAP actions and other requests; the queue of
// fetches keeps no more under way than there are workers.
HttpStreamHandle startDescriptionFetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  static HttpWorkers& workers = HttpWorkers::create(ChromecastReceivers::kDescriptionFetchLimits.fetches);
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

}  // namespace

std::shared_ptr<ChromecastReceivers> ChromecastReceivers::create(
    std::shared_ptr<DispatchQueue> scanQueue, std::weak_ptr<ChromecastController> controller) {
  std::shared_ptr<ChromecastReceivers> receivers(
      new ChromecastReceivers(std::move(scanQueue), std::move(controller)));
  std::weak_ptr<ChromecastReceivers> weak = receivers;
  receivers->descriptionFetches_ = DescriptionFetchQueue::create(
      receivers->descriptionQueue_, kDescriptionFetchLimits, &startDescriptionFetch, [weak] {
        auto self = weak.lock();
        return self ? self->describedDevicesByAddress() : DescriptionFetchQueue::Roots();
      });
  receivers->settling_ = ReceiverSearchSettling::create([weak](bool timedOut) {
    mainQueue().async([weak, timedOut] {
      if (auto self = weak.lock()) self->searchDidSettle(timedOut);
    });
  });
  receivers->chromecastScanner_->addListener(receivers);
  return receivers;
}

ChromecastReceivers::ChromecastReceivers(std::shared_ptr<DispatchQueue> scanQueue,
                                         std::weak_ptr<ChromecastController> controller)
    : controller_(std::move(controller)),
      chromecastScanner_(OCDeviceScanner::init(std::move(scanQueue))),
      descriptionQueue_(std::make_shared<CurrentMainQueue>()) {}

void ChromecastReceivers::setRendererRegistry(RendererRegistry registry) {
  std::lock_guard lock(mutex_);
  registry_ = std::move(registry);
}

void ChromecastReceivers::setChosenReceiver(std::optional<std::string> uuid, const std::string& address) {
  std::vector<const void*> chosen;
  {
    std::lock_guard lock(mutex_);
    chosenUUID_ = uuid;
    chosenAddress_ = uuid ? address : std::string();
    registrations_.keepHomeOf(uuid);
    if (uuid)
      for (const auto& device : chromeCastDevices_)
        if (device->uuid() == uuid && device->host() == address) chosen.push_back(device.get());
  }
  probeAsTheTV(chosen);
}

bool ChromecastReceivers::isChosen(const std::string& uuid, const std::string& address) const {
  std::lock_guard lock(mutex_);
  return chosenUUID_ == uuid && chosenAddress_ == address;
}

void ChromecastReceivers::becameTheTV(const OCDevice& record) {
  std::vector<const void*> played;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : chromeCastDevices_)
      if (device->gckDevice() && device->gckDevice()->friendlyName == record.friendlyName &&
          device->gckDevice()->ipAddress() == record.ipAddress())
        played.push_back(device.get());
  }
  probeAsTheTV(played);
}

void ChromecastReceivers::probeAsTheTV(const std::vector<const void*>& devices) {
  // The heartbeats are the main queue's; a device gone meanwhile waits for no probe.
  std::weak_ptr<ListedReceiverHeartbeats> weak = heartbeats_;
  for (const void* device : devices)
    mainQueue().async([weak, device] {
      if (auto heartbeats = weak.lock()) heartbeats->becameTheTV(device);
    });
}

std::vector<std::shared_ptr<ChromecastDevice>> ChromecastReceivers::devices() const {
  std::lock_guard lock(mutex_);
  return chromeCastDevices_;
}

bool ChromecastReceivers::keepsRecordAt(const std::string& uuid, const OCDevice& place) const {
  std::vector<std::shared_ptr<ChromecastDevice>> listed;
  std::vector<std::string> missedNames;
  {
    std::lock_guard lock(mutex_);
    listed = chromeCastDevices_;
    for (const auto& [lost, receiver] : lostReceivers_) {
      const auto& [name, address] = lost;
      if (address == place.ipAddress() && (place.friendlyName.empty() || name == place.friendlyName) &&
          receiver.uuid == uuid)
        missedNames.push_back(name);
    }
  }
  for (const auto& device : listed) {
    const auto& record = device->gckDevice();
    if (!record || !device->described()) continue;
    if (record->ipAddress() == place.ipAddress() && record->servicePort() == place.servicePort() &&
        device->uuid() == uuid)
      return true;
    // Its instance is described at another address now: it moved there.
    if (record->ipAddress() != place.ipAddress()) std::erase(missedNames, record->friendlyName);
  }
  return !missedNames.empty();
}

void ChromecastReceivers::setIsLocalAddress(std::function<bool(const std::string&)> isLocalAddress) {
  chromecastScanner_->setIsLocalAddress(std::move(isLocalAddress));
}

void ChromecastReceivers::scan() {
  allowNewDevices_ = true;
  settling_->begin();
  chromecastScanner_->startScan();
}

void ChromecastReceivers::stopScanning() {
  allowNewDevices_ = false;
  settling_->end();
  std::map<std::pair<std::string, std::string>, std::shared_ptr<LostReceiverProbe>> probes;
  {
    std::lock_guard lock(mutex_);
    lostReceivers_.clear();
    probes.swap(lostProbes_);
    searchRenewal_.cancel();
    renewalScheduled_ = false;
  }
  chromecastScanner_->stopScan();
}

void ChromecastReceivers::reload() {
  // Only a running search is reloaded: once the services have stopped it, a
  // network change must not start discovery again (nor empty the list while
  // the program quits).
  if (!allowNewDevices_) return;
  clearDeviceList();
  stopScanning();
  scan();
}

void ChromecastReceivers::deviceDidComeOnline(const std::shared_ptr<OCDevice>& device) {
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
    // described from there and listed by its own uuid beside the others
    // (ChromecastRegistrations), as a receiver on two networks is listed at
    // each of its addresses.
    auto listed = std::find_if(chromeCastDevices_.begin(), chromeCastDevices_.end(), [&](const auto& entry) {
      return entry->gckDevice() && entry->gckDevice()->friendlyName == device->friendlyName &&
             entry->gckDevice()->ipAddress() == device->ipAddress();
    });
    if (listed != chromeCastDevices_.end()) {
      // A new resolution of a receiver whose description is still missing asks again at once.
      if ((*listed)->described()) return;
      castDevice = *listed;
      farewells_.erase(castDevice.get());  // announced again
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
      auto controller = controller_.lock();
      if (!controller) return;
      castDevice = ChromecastDevice::initWithDevice(device, controller);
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
  settling_->describing(castDevice.get());
  describe(castDevice);
}

void ChromecastReceivers::searchDidFindAllForNow() { settling_->allFoundForNow(); }

void ChromecastReceivers::searchDidSettle(bool timedOut) {
  size_t described = 0;
  RendererRegistry registry;
  {
    std::lock_guard lock(mutex_);
    described = size_t(std::count_if(chromeCastDevices_.begin(), chromeCastDevices_.end(),
                                     [](const auto& device) { return device->described(); }));
    registry = registry_;
  }
  if (timedOut)
    CRVNLog(
        this,
        format(
            "The search for Chromecast devices is taken as settled after %lld s, with %zu described",
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::seconds>(ReceiverSearchSettling::kTimeout).count()),
            described));
  else
    CRVNLog(this, format("The search for Chromecast devices has settled, with %zu described", described));
  if (registry.searchDidSettle) registry.searchDidSettle();
}

void ChromecastReceivers::describe(const std::shared_ptr<ChromecastDevice>& castDevice) {
  using Outcome = ChromecastDevice::DetailsOutcome;
  std::weak_ptr<ChromecastReceivers> weak = weak_from_this();
  castDevice->fetchPlayerDetails([weak](std::shared_ptr<ChromecastDevice> found, Outcome outcome) {
    auto self = weak.lock();
    if (!self) return;
    if (outcome != Outcome::described) {
      {
        const PeerLogScope announced(PeerLogScope::UnknownSender{});
        if (outcome == Outcome::noDescription)
          CRVNLog(self.get(),
                  format("The device we found at %s answered with no Cast receiver's description: "
                         "it is not listed until it serves one",
                         found->host().value_or("").c_str()));
        else
          CRVNLog(self.get(), "We could not connect to a device we found earlier");
      }
      // A receiver whose description is read again is still awaited by the
      // search: it may be a TV whose web service comes up after its announcement.
      if (self->leavesAfterGoodbye(found) || !self->retryDescriptionLater(found))
        self->settling_->described(found.get());
      return;
    }
    mainQueue().async([self, found] {
      self->registerDescribed(found);
      self->settling_->described(found.get());
    });
  });
}

void ChromecastReceivers::registerDescribed(const std::shared_ptr<ChromecastDevice>& found) {
  RendererRegistry registry;
  ChromecastRegistrations::Claim claim;
  {
    std::lock_guard lock(mutex_);
    // A receiver that went offline during the fetch has left the list: its
    // removal found nothing to remove, so it must not be registered now.
    const auto& listed = chromeCastDevices_;
    if (std::find(listed.begin(), listed.end(), found) == listed.end()) return;
    farewells_.erase(found.get());
    if (auto retry = descriptionRetries_.find(found.get()); retry != descriptionRetries_.end()) {
      retry->second.pending.cancel();
      descriptionRetries_.erase(retry);
    }
    // Found again at its own address; a record of another host that
    // carries its name does not end the search for it, nor does another
    // receiver described at its address, which is listed as itself.
    const auto lost =
        lostReceivers_.find({found->gckDevice()->friendlyName, found->gckDevice()->ipAddress()});
    if (lost != lostReceivers_.end() &&
        ChromecastDevice::describes(found->dlnaDictionary(), lost->second.uuid, lost->second.name))
      lostReceivers_.erase(lost);
    claim = registrations_.claim(found);
    registry = registry_;
  }
  if (claim.repeated) {
    // Another announcement of a listed receiver's identity: never taken for
    // that receiver. A host of its own is listed beside it, and neither is
    // chosen by itself; another announcement at the same address waits.
    const PeerLogScope announced(PeerLogScope::UnknownSender{});
    if (auto line = repeatedUuids_.refused(
            format("WARNING: the Chromecast device at %s repeats the uuid of \"%s\" at %s; %s",
                   found->host().value_or("").c_str(), claim.repeated->friendlyName().value_or("").c_str(),
                   claim.repeated->host().value_or("").c_str(),
                   claim.listed ? "both are listed, for the user to tell apart by their addresses"
                                : "it is listed once at that address")))
      CRVNLog(this, *line);
    if (!claim.listed) return;
  }
  if (registry.addMediaRenderer) registry.addMediaRenderer(found);
}

void ChromecastReceivers::fetchDescription(DescriptionFetchQueue::Job job) {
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

DescriptionFetchQueue::Roots ChromecastReceivers::describedDevicesByAddress() const {
  std::lock_guard lock(mutex_);
  DescriptionFetchQueue::Roots described;
  for (const auto& entry : chromeCastDevices_)
    if (entry->described())
      for (const auto& address : entry->addresses()) ++described[address];
  return described;
}

bool ChromecastReceivers::retryDescriptionLater(const std::shared_ptr<ChromecastDevice>& castDevice) {
  Duration delay{};
  {
    std::lock_guard lock(mutex_);
    const auto& listed = chromeCastDevices_;
    if (std::find(listed.begin(), listed.end(), castDevice) == listed.end())
      return false;  // no longer announced
    auto& retry = descriptionRetries_[castDevice.get()];
    delay = std::min<Duration>(kDescriptionRetryDelay * (int64_t(1) << std::min(retry.failures, 6)),
                               kMaxDescriptionRetryDelay);
    ++retry.failures;
  }
  std::weak_ptr<ChromecastReceivers> weak = weak_from_this();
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
    return true;
  }
  pending.cancel();  // the device left the list meanwhile
  return false;
}

void ChromecastReceivers::deviceDidGoOffline(const std::shared_ptr<OCDevice>& device) {
  if (!device) return;
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  std::vector<std::shared_ptr<ChromecastDevice>> asked;
  bool stays = false;
  {
    std::lock_guard lock(mutex_);
    // Any host on the link can say a receiver's goodbye: a described one is
    // probed every second and leaves when it stops answering, not before;
    // one still to be described leaves only if its address does not answer
    // for its description. The goodbye names the service alone, so it
    // concerns every address the name was announced at.
    std::erase_if(chromeCastDevices_, [&](const std::shared_ptr<ChromecastDevice>& entry) {
      if (!entry->gckDevice() || entry->gckDevice()->friendlyName != device->friendlyName) return false;
      if (entry->described()) {
        stays = true;
        return false;
      }
      if (!entry->gckDevice()->ipAddress().empty()) {
        farewells_.insert(entry.get());
        asked.push_back(entry);
        return false;
      }
      removed.push_back(entry);
      return true;
    });
    std::erase_if(lostReceivers_, [&](const auto& lost) {
      return lost.first.first == device->friendlyName;
    });  // no longer announced
  }
  if (stays) {
    if (auto line = goodbyes_.refused(
            format("Chromecast device \"%s\" said goodbye; it stays listed for as long as it answers",
                   device->friendlyName.c_str())))
      CRVNLog(this, *line);
  }
  for (const auto& entry : asked) {
    if (auto line = earlyGoodbyes_.refused(
            format("Chromecast device \"%s\" said goodbye before it was described; it leaves only if %s does "
                   "not answer",
                   device->friendlyName.c_str(), entry->gckDevice()->ipAddress().c_str())))
      CRVNLog(this, *line);
    askAfterGoodbye(entry);
  }
  if (removeDevices(removed)) postAvailabilityChangeLater();
}

void ChromecastReceivers::askAfterGoodbye(const std::shared_ptr<ChromecastDevice>& castDevice) {
  {
    // A read that waits for its retry is made now; one under way answers.
    std::lock_guard lock(mutex_);
    if (auto retry = descriptionRetries_.find(castDevice.get()); retry != descriptionRetries_.end())
      retry->second.pending.cancel();
  }
  describe(castDevice);
}

bool ChromecastReceivers::leavesAfterGoodbye(const std::shared_ptr<ChromecastDevice>& castDevice) {
  {
    std::lock_guard lock(mutex_);
    if (!farewells_.contains(castDevice.get())) return false;
    std::erase(chromeCastDevices_, castDevice);
  }
  removeDevices({castDevice});
  return true;
}

void ChromecastReceivers::deviceDidStopAnswering(const std::shared_ptr<ChromecastDevice>& device) {
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find(chromeCastDevices_.begin(), chromeCastDevices_.end(), device);
    if (found != chromeCastDevices_.end()) {
      removed.push_back(*found);
      chromeCastDevices_.erase(found);
      // Its announcement may go on unchanged: no new resolution tells that
      // it answers again, its probe and a new search do.
      if (const auto& record = device->gckDevice(); record && allowNewDevices_) {
        const std::pair<std::string, std::string> lost{record->friendlyName, record->ipAddress()};
        // Another receiver listed at a lost one's record, gone silent in
        // turn, does not take the place of the one lost there first.
        const LostReceiver& missed = lostReceivers_
                                         .try_emplace(lost, LostReceiver{device->uuid().value_or(""),
                                                                         device->friendlyName().value_or("")})
                                         .first->second;
        if (!lostProbes_.count(lost)) {
          std::weak_ptr<ChromecastReceivers> weak = weak_from_this();
          lostProbes_[lost] = LostReceiverProbe::start(
              record, missed.uuid, missed.name, probeTurns_,
              [weak, lost] {
                auto self = weak.lock();
                return self && self->stillMissed(lost);
              },
              [weak](const std::shared_ptr<OCDevice>& answering) {
                if (auto self = weak.lock()) self->lostReceiverAnswers(answering);
              });
        }
      }
    }
  }
  if (removeDevices(removed)) postAvailabilityChangeLater();
  renewSearchWhileReceiversAreLost();
}

bool ChromecastReceivers::stillMissed(const std::pair<std::string, std::string>& lost) {
  std::shared_ptr<LostReceiverProbe> ended;
  std::lock_guard lock(mutex_);
  // Not the scanner's word: a renewed search forgets every announcement until
  // the daemon gives it again. A goodbye, or an announcement gone by the
  // next renewal, takes the receiver off the lost ones.
  if (allowNewDevices_ && lostReceivers_.count(lost)) return true;
  if (auto probe = lostProbes_.find(lost); probe != lostProbes_.end()) {
    ended = std::move(probe->second);
    lostProbes_.erase(probe);
  }
  return false;
}

void ChromecastReceivers::lostReceiverAnswers(const std::shared_ptr<OCDevice>& record) {
  const std::pair<std::string, std::string> lost{record->friendlyName, record->ipAddress()};
  std::shared_ptr<LostReceiverProbe> ended;
  {
    std::lock_guard lock(mutex_);
    if (auto probe = lostProbes_.find(lost); probe != lostProbes_.end()) {
      ended = std::move(probe->second);
      lostProbes_.erase(probe);
    }
    if (!lostReceivers_.count(lost)) return;
  }
  CRVNLog(this, format("Chromecast device \"%s\" answers again at %s", record->friendlyName.c_str(),
                       record->ipAddress().c_str()));
  deviceDidComeOnline(std::make_shared<OCDevice>(*record));
}

void ChromecastReceivers::renewSearchWhileReceiversAreLost() {
  {
    std::lock_guard lock(mutex_);
    if (lostReceivers_.empty() || renewalScheduled_) return;
    renewalScheduled_ = true;
  }
  std::weak_ptr<ChromecastReceivers> weak = weak_from_this();
  auto pending = mainQueue().after(kRenewSearchInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->renewalScheduled_ = false;
      // One whose announcement has gone since (its goodbye came before it
      // stopped answering, or the announcement expired) is missed no more.
      std::erase_if(self->lostReceivers_, [&](const auto& lost) {
        return !self->chromecastScanner_->isAnnounced(lost.first.first);
      });
      if (self->lostReceivers_.empty() || !self->allowNewDevices_) return;
    }
    CRVNLog(self.get(), "Searching again for Chromecast devices that stopped answering");
    self->chromecastScanner_->startScan();
    self->renewSearchWhileReceiversAreLost();
  });
  std::lock_guard lock(mutex_);
  searchRenewal_ = pending;
}

bool ChromecastReceivers::removeDevices(const std::vector<std::shared_ptr<ChromecastDevice>>& removed) {
  if (removed.empty()) return false;
  for (const auto& device : removed) settling_->described(device.get());
  std::vector<ChromecastRegistrations::Departure> departures;
  {
    std::lock_guard lock(mutex_);
    for (const auto& device : removed) {
      farewells_.erase(device.get());
      auto retry = descriptionRetries_.find(device.get());
      if (retry == descriptionRetries_.end()) continue;
      retry->second.pending.cancel();
      descriptionRetries_.erase(retry);
    }
    // Only a listed device's leaving reaches the registry: the leaving of a
    // device that waited behind another must not delist that one.
    departures = registrations_.leave(removed);
  }
  for (const auto& departure : departures)
    if (departure.successor)
      CRVNLog(this, format("The Chromecast device at %s has left; its other announcement at %s is listed in "
                           "its place",
                           departure.host.c_str(), departure.successor->host().value_or("").c_str()));
  if (departures.empty())
    // The registry lists a described device without uuid as it is; the others were never listed.
    return std::any_of(removed.begin(), removed.end(),
                       [](const auto& device) { return device->described() && !device->uuid(); });
  // The registry is told on the main queue, after the list lock is released,
  // so a background caller never waits for the main queue while holding it.
  std::weak_ptr<ChromecastReceivers> weak = weak_from_this();
  mainQueue().async([weak, departures] {
    auto self = weak.lock();
    if (!self) return;
    RendererRegistry registry;
    {
      std::lock_guard lock(self->mutex_);
      registry = self->registry_;
    }
    for (const auto& departure : departures) {
      // The registry lists one record of a uuid at a host: the leaving one
      // goes first, and the current choice with it.
      if (registry.removeDeviceWithUUID) registry.removeDeviceWithUUID(departure.uuid, departure.host);
      if (departure.successor && registry.addMediaRenderer) registry.addMediaRenderer(departure.successor);
    }
  });
  return true;
}

void ChromecastReceivers::postAvailabilityChangeLater() {
  mainQueue().after(ChromecastController::kStepDelay, [carried = PeerLogScope::carried()] {
    const PeerLogScope work(carried);
    NotificationCenter::defaultCenter().post(
        Notification(ChromecastController::kAvailabilityChangedNotification));
  });
}

void ChromecastReceivers::clearDeviceList() {
  std::vector<std::shared_ptr<ChromecastDevice>> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(chromeCastDevices_);
  }
  removeDevices(removed);
}

}  // namespace crvn

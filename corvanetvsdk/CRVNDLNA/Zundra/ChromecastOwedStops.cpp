#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastOwedStops.h"

#include <algorithm>
#include <set>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastDevice.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCReceiverStatusChannel.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

bool samePlace(const OCDevice& one, const OCDevice& other) {
  return one.ipAddress() == other.ipAddress() && one.servicePort() == other.servicePort();
}

// Whether what is owed to `owed` is the debt of `running`: by their uuid, or
// by their name when neither has one.
bool isDebtOf(const ChromecastOwedStops::Receiver& owed, const ChromecastOwedStops::Receiver& running) {
  if (!owed.uuid.empty() || !running.uuid.empty()) return owed.uuid == running.uuid;
  return owed.friendlyName == running.friendlyName;
}

double secondsOf(Duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

std::shared_ptr<ChromecastOwedStops> ChromecastOwedStops::create() {
  return std::shared_ptr<ChromecastOwedStops>(new ChromecastOwedStops());
}

void ChromecastOwedStops::setLocator(Locator locator) {
  std::lock_guard lock(mutex_);
  locator_ = std::move(locator);
}

void ChromecastOwedStops::setRecordKeeper(RecordKeeper keeper) {
  std::lock_guard lock(mutex_);
  keeper_ = std::move(keeper);
}

void ChromecastOwedStops::owe(std::shared_ptr<OCDevice> record, std::string applicationSessionId,
                              Receiver receiver) {
  if (!record) return;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [owedId, debt] : debts_)
      if (debt.applicationSessionId == applicationSessionId && debt.receiver.uuid == receiver.uuid &&
          samePlace(*debt.record, *record))
        return;
    id = ++serial_;
    Debt& debt = debts_[id];
    debt.record = std::move(record);
    debt.applicationSessionId = std::move(applicationSessionId);
    debt.receiver = std::move(receiver);
  }
  std::weak_ptr<ChromecastOwedStops> weak = weak_from_this();
  auto notice = mainQueue().after(kNoticeDelay, [weak, id] {
    if (auto self = weak.lock()) self->tellNotStopped(id);
  });
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end()) return notice.cancel();
    debt->second.notice = notice;
  }
  attempt(id);
}

void ChromecastOwedStops::forgive(const OCDevice& record, const Receiver& receiver) {
  const std::string& uuid = receiver.uuid;
  // Taken as a settlement is: the notice of a forgiven debt never follows its end.
  std::lock_guard tell(tellMutex_);
  // Elsewhere, the receiver is the TV moved only once no record is left
  // where the session ran; until then it is a copy, which owns nothing of the TV's.
  std::vector<std::shared_ptr<OCDevice>> ranElsewhere;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, debt] : debts_)
      if (!uuid.empty() && debt.receiver.uuid == uuid && !samePlace(*debt.record, record))
        ranElsewhere.push_back(debt.record);
  }
  std::set<const OCDevice*> moved;
  for (const auto& ranAt : ranElsewhere)
    if (!keepsRecordAt(uuid, *ranAt)) moved.insert(ranAt.get());
  std::vector<std::shared_ptr<OCDeviceManager>> closing;
  std::vector<Receiver> forgiven;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = debts_.begin(); entry != debts_.end();) {
      Debt& debt = entry->second;
      const bool there = samePlace(*debt.record, record) || moved.contains(debt.record.get());
      if (!there || !isDebtOf(debt.receiver, receiver)) {
        ++entry;
        continue;
      }
      CRVNLog(this, format("A new play runs on \"%s\": the STOP owed to application session %s is not sent",
                           debt.receiver.friendlyName.c_str(), debt.applicationSessionId.c_str()));
      debt.retry.cancel();
      debt.notice.cancel();
      debt.answerLimit.cancel();
      if (debt.manager) closing.push_back(debt.manager);
      forgiven.push_back(debt.receiver);
      entry = debts_.erase(entry);
    }
  }
  for (const auto& manager : closing) close(manager);
  // The receiver answered: what was said of the debt goes with it.
  for (const auto& told : forgiven)
    NotificationCenter::defaultCenter().post(Notification(ChromecastController::kReachedAgainNotification,
                                                          ChromecastController::receiverKeys(told)));
}

bool ChromecastOwedStops::keepsRecordAt(const std::string& uuid, const OCDevice& ranAt) const {
  RecordKeeper keeper;
  {
    std::lock_guard lock(mutex_);
    keeper = keeper_;
  }
  return !uuid.empty() && keeper && keeper(uuid, ranAt);
}

std::vector<std::shared_ptr<OCDevice>> ChromecastOwedStops::listedUnder(const std::string& uuid) const {
  Locator locator;
  {
    std::lock_guard lock(mutex_);
    locator = locator_;
  }
  return !uuid.empty() && locator ? locator(uuid) : std::vector<std::shared_ptr<OCDevice>>();
}

void ChromecastOwedStops::receiverListed(const std::string& uuid) {
  if (uuid.empty()) return;
  std::vector<uint64_t> waiting;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, debt] : debts_) {
      if (debt.receiver.uuid != uuid) continue;
      if (debt.trying) {
        debt.listedDuringTry = true;
        continue;
      }
      debt.retry.cancel();
      waiting.push_back(id);
    }
  }
  for (const uint64_t id : waiting) attempt(id);
}

std::vector<ChromecastOwedStops::Receiver> ChromecastOwedStops::owedReceivers() const {
  std::vector<Receiver> receivers;
  std::lock_guard lock(mutex_);
  for (const auto& entry : debts_) {
    const Receiver& owed = entry.second.receiver;
    const bool named = std::any_of(receivers.begin(), receivers.end(), [&owed](const Receiver& receiver) {
      return receiver.uuid == owed.uuid && receiver.host == owed.host;
    });
    if (!named) receivers.push_back(owed);
  }
  return receivers;
}

void ChromecastOwedStops::attempt(uint64_t id) {
  std::string uuid;
  std::shared_ptr<OCDevice> ranAt;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end() || debt->second.trying) return;
    debt->second.trying = true;
    debt->second.listedDuringTry = false;
    ++debt->second.tries;
    uuid = debt->second.receiver.uuid;
    ranAt = debt->second.record;
  }
  // Where the receiver is listed now; it may have come back at another address.
  const auto listed = listedUnder(uuid);
  const bool kept = keepsRecordAt(uuid, *ranAt);
  std::vector<std::shared_ptr<OCDevice>> places;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end()) return;
    debt->second.placeKept = kept;
    // Where the session ran first: a receiver that still runs it there is stopped there.
    places.push_back(debt->second.record);
  }
  if (uuid.empty()) return connectTry(id, places.front());
  for (const auto& record : listed) {
    if (places.size() >= kMaxPlacesATry) break;
    if (record && std::none_of(places.begin(), places.end(),
                               [&record](const auto& place) { return samePlace(*place, *record); }))
      places.push_back(record);
  }
  checkPlaces(id, std::move(uuid), std::move(places), 0, {});
}

void ChromecastOwedStops::checkPlaces(uint64_t id, std::string uuid,
                                      std::vector<std::shared_ptr<OCDevice>> places, size_t index,
                                      std::string why) {
  if (index >= places.size()) {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt != debts_.end()) retryLaterLocked(id, debt->second, why);
    return;
  }
  // Whoever answers at the address must be that receiver.
  const auto record = places[index];
  std::weak_ptr<ChromecastOwedStops> weak = weak_from_this();
  HttpClient::performAsync(
      HttpRequest{.url = ChromecastDevice::descriptionURLAt(record->ipAddress()),
                  .connectTimeout = ChromecastDevice::kDescriptionConnectTimeout,
                  .timeout = ChromecastDevice::kDescriptionTimeout,
                  .maxResponseBytes = ChromecastDevice::kMaxDescriptionBytes},
      [weak, id, record, uuid = std::move(uuid), places = std::move(places), index,
       why = std::move(why)](HttpResponse response) mutable {
        auto self = weak.lock();
        if (!self) return;
        const auto device = response.ok() ? ChromecastDevice::parseDescription(response.body) : std::nullopt;
        const auto described = device ? ChromecastDevice::uuidIn(*device) : std::nullopt;
        if (device && described == uuid) return self->connectTry(id, record);
        const std::string there = !device     ? "its description does not answer"
                                  : described ? "the receiver is " + *described
                                              : "the receiver is unnamed";
        why += (why.empty() ? "at " : "; at ") + record->ipAddress() + " " + there;
        self->checkPlaces(id, std::move(uuid), std::move(places), index + 1, std::move(why));
      });
}

void ChromecastOwedStops::connectTry(uint64_t id, const std::shared_ptr<OCDevice>& record) {
  std::shared_ptr<OCDeviceManager> manager;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end() || debt->second.manager) return;
    manager = OCDeviceManager::initWithDevice(record, CRVNSettings::kBundleIdentifier);
    manager->setLogsStreamErrors(false);
    debt->second.manager = manager;
  }
  manager->setDelegate(weak_from_this());
  manager->connect();
}

uint64_t ChromecastOwedStops::debtOfLocked(const OCDeviceManager& manager) const {
  for (const auto& [id, debt] : debts_)
    if (debt.manager.get() == &manager) return id;
  return 0;
}

void ChromecastOwedStops::deviceManagerDidConnect(OCDeviceManager& manager) {
  std::weak_ptr<ChromecastOwedStops> weak = weak_from_this();
  std::weak_ptr<OCDeviceManager> weakManager = manager.shared_from_this();
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = debtOfLocked(manager);
    if (id == 0) return;
    Debt& debt = debts_[id];
    // Asked only for what runs there, without a LAUNCH.
    manager.addChannel(std::make_shared<OCReceiverStatusChannel>(
        [weak, weakManager, id](const std::vector<std::string>& running) {
          auto self = weak.lock();
          auto answering = weakManager.lock();
          if (self && answering) self->settle(id, *answering, running);
        }));
    debt.answerLimit = manager.workQueue()->after(kAnswerLimit, [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      auto debt = self->debts_.find(id);
      if (debt != self->debts_.end()) self->retryLaterLocked(id, debt->second, "it did not tell its status");
    });
  }
  manager.requestDeviceStatus();
}

void ChromecastOwedStops::deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                                                 const std::optional<OCError>&) {
  std::lock_guard lock(mutex_);
  const uint64_t id = debtOfLocked(manager);
  if (id != 0) retryLaterLocked(id, debts_[id], "it takes no connection");
}

void ChromecastOwedStops::retryLaterLocked(uint64_t id, Debt& debt, const std::string& why) {
  debt.answerLimit.cancel();
  debt.trying = false;
  if (debt.manager) {
    auto manager = std::exchange(debt.manager, nullptr);
    // Given up off this lock (the delegate is told, and takes it): closed at
    // once, so that what it asked never reaches the receiver later.
    mainQueue().async([manager] {
      manager->giveUp();
      manager->executeWork([manager] {});
    });
  }
  // A listing that came during the try is tried at once.
  const Duration delay = std::exchange(debt.listedDuringTry, false) ? Duration::zero() : debt.nextDelay;
  if (delay != Duration::zero()) debt.nextDelay = std::min<Duration>(delay * 2, kMaxRetryDelay);
  // One line for the whole series of tries, and one when it ends.
  if (debt.tries == 1)
    CRVNLog(this, format("WARNING: \"%s\" cannot be reached to stop application session %s (%s): it is "
                         "tried again %.0f s later, then at intervals that double up to %.0f s",
                         debt.receiver.friendlyName.c_str(), debt.applicationSessionId.c_str(), why.c_str(),
                         secondsOf(delay), secondsOf(kMaxRetryDelay)));
  std::weak_ptr<ChromecastOwedStops> weak = weak_from_this();
  debt.retry = mainQueue().after(delay, [weak, id] {
    if (auto self = weak.lock()) self->attempt(id);
  });
}

void ChromecastOwedStops::settle(uint64_t id, const OCDeviceManager& answering,
                                 const std::vector<std::string>& running) {
  std::lock_guard tell(tellMutex_);
  Debt debt;
  const std::shared_ptr<OCDevice>& place = answering.device();
  bool runs = false;
  {
    std::lock_guard lock(mutex_);
    auto found = debts_.find(id);
    // The answer of a try that was given up (a late one) goes nowhere.
    if (found == debts_.end() || found->second.manager.get() != &answering) return;
    const std::string& owed = found->second.applicationSessionId;
    runs = std::find(running.begin(), running.end(), owed) != running.end();
    // A copy beside the TV, whose record is still left where the session
    // ran, cannot say that the TV no longer runs it.
    if (!runs && found->second.placeKept && !samePlace(*place, *found->second.record)) {
      retryLaterLocked(id, found->second,
                       "at " + place->ipAddress() +
                           " a copy runs nothing of it while the receiver is still known at " +
                           found->second.record->ipAddress());
      return;
    }
    debt = std::move(found->second);
    debts_.erase(found);
  }
  debt.retry.cancel();
  debt.notice.cancel();
  debt.answerLimit.cancel();
  if (runs) debt.manager->stopApplicationWithSessionID(debt.applicationSessionId);
  CRVNLog(this, format(runs ? "\"%s\" at %s is reached again (try %d): application session %s is stopped"
                            : "\"%s\" at %s is reached again (try %d): application session %s no longer "
                              "runs there",
                       debt.receiver.friendlyName.c_str(), place->ipAddress().c_str(), debt.tries,
                       debt.applicationSessionId.c_str()));
  close(debt.manager);
  NotificationCenter::defaultCenter().post(Notification(ChromecastController::kReachedAgainNotification,
                                                        ChromecastController::receiverKeys(debt.receiver)));
}

void ChromecastOwedStops::tellNotStopped(uint64_t id) {
  std::lock_guard tell(tellMutex_);
  Receiver receiver;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end()) return;
    receiver = debt->second.receiver;
  }
  NotificationCenter::defaultCenter().post(
      Notification(ChromecastController::kPlaybackFailureNotification,
                   ChromecastController::stopOwedInfo(receiver, ChromecastController::kNotStoppedTitle,
                                                      ChromecastController::kNotStoppedMessage)));
}

void ChromecastOwedStops::close(const std::shared_ptr<OCDeviceManager>& manager) {
  // The connection lives until its queue has written what was asked and closed.
  manager->disconnect();
  manager->executeWork([manager] {});
}

}  // namespace crvn

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastOwedStops.h"

#include <algorithm>

#include "corvanetvsdk/CRVNCommon/CRVNLogger.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCReceiverStatusChannel.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/Format.h"

namespace crvn {

namespace {

bool samePlace(const OCDevice& one, const OCDevice& other) {
  return one.ipAddress() == other.ipAddress() && one.servicePort() == other.servicePort();
}

}  // namespace

std::shared_ptr<ChromecastOwedStops> ChromecastOwedStops::create() {
  return std::shared_ptr<ChromecastOwedStops>(new ChromecastOwedStops());
}

void ChromecastOwedStops::owe(std::shared_ptr<OCDevice> record, std::string applicationSessionId,
                              Receiver receiver) {
  if (!record) return;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [owedId, debt] : debts_)
      if (samePlace(*debt.record, *record) && debt.applicationSessionId == applicationSessionId) return;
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

void ChromecastOwedStops::forgive(const OCDevice& record) {
  std::vector<std::shared_ptr<OCDeviceManager>> closing;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = debts_.begin(); entry != debts_.end();) {
      Debt& debt = entry->second;
      if (!samePlace(*debt.record, record)) {
        ++entry;
        continue;
      }
      CRVNLog(this, format("A new play at %s: the STOP owed to application session %s is not sent",
                           debt.receiver.host.c_str(), debt.applicationSessionId.c_str()));
      debt.retry.cancel();
      debt.notice.cancel();
      debt.answerLimit.cancel();
      if (debt.manager) closing.push_back(debt.manager);
      entry = debts_.erase(entry);
    }
  }
  for (const auto& manager : closing) close(manager);
}

void ChromecastOwedStops::attempt(uint64_t id) {
  std::shared_ptr<OCDeviceManager> manager;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end() || debt->second.manager) return;
    manager = OCDeviceManager::initWithDevice(debt->second.record, CRVNSettings::kBundleIdentifier);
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
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = debtOfLocked(manager);
    if (id == 0) return;
    Debt& debt = debts_[id];
    // Asked only for what runs there, without a LAUNCH.
    manager.addChannel(
        std::make_shared<OCReceiverStatusChannel>([weak, id](const std::vector<std::string>& running) {
          if (auto self = weak.lock()) self->settle(id, running);
        }));
    debt.answerLimit = manager.workQueue()->after(kAnswerLimit, [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      std::lock_guard lock(self->mutex_);
      auto debt = self->debts_.find(id);
      if (debt == self->debts_.end()) return;
      CRVNLog(self.get(), "WARNING: the receiver did not tell its status; the STOP is tried again later");
      self->retryLaterLocked(id, debt->second);
    });
  }
  manager.requestDeviceStatus();
}

void ChromecastOwedStops::deviceManagerDidFailToConnectWithError(OCDeviceManager& manager,
                                                                 const std::optional<OCError>&) {
  std::lock_guard lock(mutex_);
  const uint64_t id = debtOfLocked(manager);
  if (id != 0) retryLaterLocked(id, debts_[id]);
}

void ChromecastOwedStops::retryLaterLocked(uint64_t id, Debt& debt) {
  debt.answerLimit.cancel();
  if (debt.manager) {
    auto manager = std::exchange(debt.manager, nullptr);
    // Closed off this lock: the close tells the delegate, which takes it.
    mainQueue().async([manager] { close(manager); });
  }
  std::weak_ptr<ChromecastOwedStops> weak = weak_from_this();
  debt.retry = mainQueue().after(kRetryInterval, [weak, id] {
    if (auto self = weak.lock()) self->attempt(id);
  });
}

void ChromecastOwedStops::settle(uint64_t id, const std::vector<std::string>& running) {
  Debt debt;
  {
    std::lock_guard lock(mutex_);
    auto found = debts_.find(id);
    if (found == debts_.end()) return;
    debt = std::move(found->second);
    debts_.erase(found);
  }
  debt.retry.cancel();
  debt.notice.cancel();
  debt.answerLimit.cancel();
  const bool runs = std::find(running.begin(), running.end(), debt.applicationSessionId) != running.end();
  if (runs) debt.manager->stopApplicationWithSessionID(debt.applicationSessionId);
  CRVNLog(this, format(runs ? "\"%s\" at %s is reached again: application session %s is stopped"
                            : "\"%s\" at %s is reached again: application session %s no longer runs there",
                       debt.receiver.friendlyName.c_str(), debt.receiver.host.c_str(),
                       debt.applicationSessionId.c_str()));
  close(debt.manager);
  NotificationCenter::defaultCenter().post(Notification(ChromecastController::kReachedAgainNotification,
                                                        ChromecastController::receiverKeys(debt.receiver)));
}

void ChromecastOwedStops::tellNotStopped(uint64_t id) {
  Receiver receiver;
  {
    std::lock_guard lock(mutex_);
    auto debt = debts_.find(id);
    if (debt == debts_.end()) return;
    receiver = debt->second.receiver;
  }
  NotificationCenter::defaultCenter().post(
      Notification(ChromecastController::kPlaybackFailureNotification,
                   ChromecastController::failureInfo(receiver, ChromecastController::kNotStoppedTitle,
                                                     ChromecastController::kNotStoppedMessage, false)));
}

void ChromecastOwedStops::close(const std::shared_ptr<OCDeviceManager>& manager) {
  // The connection lives until its queue has written what was asked and closed.
  manager->disconnect();
  manager->executeWork([manager] {});
}

}  // namespace crvn

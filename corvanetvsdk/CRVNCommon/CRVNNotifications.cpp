#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/NotificationQueue.h"

namespace crvn {

void CRVNNotifications::Post(const std::string&, Notification base, bool postNow) {
  Dict userInfo = base.userInfo();
  userInfo.set(kPostingStyleKey, postNow);
  Notification notification = base.withUserInfo(std::move(userInfo));
  // Always queued, even from the main queue itself.
  mainQueue().async([notification = std::move(notification), postNow]() mutable {
    NotificationQueue::defaultQueue().enqueue(std::move(notification),
                                              postNow ? PostingStyle::Now : PostingStyle::Soon);
  });
}

void CRVNNotifications::PostNotification(const Notification& notification) {
  Post(notification.name(), notification, false);
}

void CRVNNotifications::RegisterObserver(const void* observer, const std::string& name,
                                         std::function<void(const Notification&)> callback) {
  mainQueue().sync([&] {
    NotificationCenter::defaultCenter().addObserver(observer, name, nullptr, std::move(callback));
  });
}

void CRVNNotifications::RegisterObserver(CRVNNotificationObserver* observer, const std::string& name) {
  RegisterObserver(static_cast<const void*>(observer), name,
                   [observer](const Notification& n) { observer->didReceiveNotification(n); });
}

void CRVNNotifications::UnregisterObserver(const void* observer) {
  mainQueue().sync([&] { NotificationCenter::defaultCenter().removeObserver(observer); });
}

void CRVNNotifications::UnregisterObserver(const void* observer, const std::string& name) {
  mainQueue().sync([&] { NotificationCenter::defaultCenter().removeObserver(observer, name); });
}

}  // namespace crvn

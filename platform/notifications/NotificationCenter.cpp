#include "platform/notifications/NotificationCenter.h"

#include <algorithm>

namespace crvn {

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter();
  return *center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, const void* object,
                                     Callback callback) {
  auto entry = std::make_shared<Entry>(Entry{observer, std::move(name), object, std::move(callback),
                                             std::make_shared<std::atomic<bool>>(true)});
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

void NotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (e->observer != observer) return false;
    e->alive->store(false);
    return true;
  });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
    if (e->observer != observer || e->name != name) return false;
    e->alive->store(false);
    return true;
  });
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      if (!e->name.empty() && e->name != notification.name()) continue;
      if (e->object && e->object != notification.objectId()) continue;
      targets.push_back(e);
    }
  }
  for (const auto& e : targets) {
    if (e->alive->load()) e->callback(notification);
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace crvn

#include "platform/notifications/NotificationCenter.h"

#include <algorithm>

namespace crvn {

NotificationCenter& NotificationCenter::defaultCenter() {
  static auto* center = new NotificationCenter();
  return *center;
}

bool NotificationCenter::Entry::beginCall() {
  std::lock_guard lock(callsMutex);
  if (removed) return false;
  callers.push_back(std::this_thread::get_id());
  return true;
}

void NotificationCenter::Entry::endCall() {
  std::lock_guard lock(callsMutex);
  callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
  callEnded.notify_all();
}

void NotificationCenter::Entry::remove() {
  std::unique_lock lock(callsMutex);
  removed = true;
  // The observer's own call on this thread is not waited for: it is what
  // removes it, and it goes on once this returns. The wait is as long as
  // the calls on other threads; an observer that could still be called must
  // not be destroyed.
  const auto self = std::this_thread::get_id();
  callEnded.wait(
      lock, [&] { return std::all_of(callers.begin(), callers.end(), [&](auto id) { return id == self; }); });
}

void NotificationCenter::addObserver(const void* observer, std::string name, const void* object,
                                     Callback callback) {
  auto entry = std::make_shared<Entry>(observer, std::move(name), object, std::move(callback));
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

void NotificationCenter::removeMatching(const std::function<bool(const Entry&)>& matches) {
  std::vector<std::shared_ptr<Entry>> removed;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
      if (!matches(*e)) return false;
      removed.push_back(e);
      return true;
    });
  }
  // Outside the center's lock: posts on other threads go on meanwhile.
  for (const auto& e : removed) e->remove();
}

void NotificationCenter::removeObserver(const void* observer) {
  removeMatching([observer](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
  removeMatching([observer, &name](const Entry& e) { return e.observer == observer && e.name == name; });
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
    if (!e->beginCall()) continue;
    e->callback(notification);
    e->endCall();
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace crvn

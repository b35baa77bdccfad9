#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications/Notification.h"

namespace crvn {

// Delivers each posted notification synchronously, on the posting thread, to
// every observer registered for its name (or for any name) and its object
// (or any object). Thread-safe; once removeObserver() has returned, no new
// delivery to that observer begins.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  // An empty name observes every name; a null object, every object.
  void addObserver(const void* observer, std::string name, const void* object, Callback callback);
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, const std::string& name);
  void post(const Notification& notification);
  size_t observerCount() const;

 private:
  struct Entry {
    const void* observer;
    std::string name;
    const void* object;
    Callback callback;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace crvn

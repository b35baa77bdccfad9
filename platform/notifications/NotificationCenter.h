#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/notifications/Notification.h"

namespace crvn {

// Delivers each posted notification synchronously, on the posting thread, to
// every observer registered for its name (or for any name) and its object
// (or any object). Thread-safe. Once removeObserver() has returned, that
// observer is no longer called: no delivery begins, and those in progress on
// other threads have ended, so that the observer may go. A call in progress
// on the removing thread itself (an observer that removes itself while it is
// called) goes on.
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
    Entry(const void* observer, std::string name, const void* object, Callback callback)
        : observer(observer), name(std::move(name)), object(object), callback(std::move(callback)) {}
    // Whether the call may begin; a call begun is ended with endCall().
    bool beginCall();
    void endCall();
    // No call begins any more; returns once the calls on other threads have ended.
    void remove();

    const void* const observer;
    const std::string name;
    const void* const object;
    const Callback callback;
    std::mutex callsMutex;
    std::condition_variable callEnded;
    bool removed = false;
    std::vector<std::thread::id> callers;  // one for each call in progress
  };
  void removeMatching(const std::function<bool(const Entry&)>& matches);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace crvn

#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace crvn {

// A value whose observers hear of real changes only. Observers are called on
// the thread that made the change, after the new value is stored, with the
// old and the new value.
template <class T>
class Observable {
 public:
  using Callback = std::function<void(const T& oldValue, const T& newValue)>;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  // Returns whether the value changed.
  bool set(T newValue) {
    T oldValue;
    std::vector<std::shared_ptr<Entry>> targets;
    {
      std::lock_guard lock(mutex_);
      if (value_ == newValue) return false;
      oldValue = value_;
      value_ = newValue;
      targets = entries_;
    }
    for (const auto& e : targets) {
      if (e->alive->load()) e->callback(oldValue, newValue);
    }
    return true;
  }

  void observe(const void* owner, Callback callback) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::make_shared<Entry>(
        Entry{owner, std::move(callback), std::make_shared<std::atomic<bool>>(true)}));
  }

  void removeObserver(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const std::shared_ptr<Entry>& e) {
      if (e->owner != owner) return false;
      e->alive->store(false);
      return true;
    });
  }

 private:
  struct Entry {
    const void* owner;
    Callback callback;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  mutable std::mutex mutex_;
  T value_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace crvn

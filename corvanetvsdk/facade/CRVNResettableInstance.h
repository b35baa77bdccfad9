#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace crvn {

// A process-wide instance, made on its first use. Tests retire it between
// cases so that the next use makes a fresh one; a retired instance stays
// allocated until the process ends, since deferred work may still reach it.
template <class T>
class CRVNResettableInstance {
 public:
  template <class Make>
  T& get(Make make) {
    if (T* instance = current_.load(std::memory_order_acquire)) return *instance;
    std::lock_guard lock(mutex_);
    if (!current_.load(std::memory_order_relaxed)) current_.store(make(), std::memory_order_release);
    return *current_.load(std::memory_order_relaxed);
  }

  // Tests only: the instance handed out until now, or none.
  T* retireForTesting() {
    std::lock_guard lock(mutex_);
    T* instance = current_.exchange(nullptr);
    if (instance) retired_.push_back(instance);
    return instance;
  }

 private:
  std::atomic<T*> current_{nullptr};
  std::mutex mutex_;
  std::vector<T*> retired_;
};

}  // namespace crvn

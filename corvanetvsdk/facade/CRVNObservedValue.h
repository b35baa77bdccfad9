#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/notifications/Observable.h"

namespace crvn {

// One key-value-observable value of the facade. Observers hear a real change
// of the value (set), or every write of a value that is announced "always"
// (setAlways); they are called on the writer's thread with the old and the
// new value. Writers are serialised by their owner (the main queue).
template <class T>
class CRVNObservedValue {
 public:
  using Callback = std::function<void(const T& oldValue, const T& newValue)>;

  explicit CRVNObservedValue(T initial) : stamped_(Stamped{std::move(initial), 0}) {}

  T get() const { return stamped_.get().value; }

  // Stores and announces the value when it differs from the stored one.
  bool set(T value) {
    Stamped current = stamped_.get();
    if (current.value == value) return false;
    return stamped_.set(Stamped{std::move(value), current.writes});
  }
  // Stores and announces the value even when it equals the stored one.
  void setAlways(T value) {
    Stamped current = stamped_.get();
    stamped_.set(Stamped{std::move(value), current.writes + 1});
  }

  void observe(const void* owner, Callback callback) {
    stamped_.observe(owner,
                     [callback = std::move(callback)](const Stamped& oldValue, const Stamped& newValue) {
                       callback(oldValue.value, newValue.value);
                     });
  }
  void removeObserver(const void* owner) { stamped_.removeObserver(owner); }

 private:
  // The write counter makes an unchanged value of an "always" write count as a change.
  struct Stamped {
    T value{};
    uint64_t writes = 0;
    bool operator==(const Stamped&) const = default;
  };
  Observable<Stamped> stamped_;
};

}  // namespace crvn

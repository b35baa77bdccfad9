#pragma once

#include <any>
#include <memory>
#include <string>

#include "platform/values/Value.h"

namespace crvn {

// A named event with an optional object and user information. The object is
// kept both as an identity (for observers that filter on it) and as a typed
// handle that observers read back with objectAs<T>().
class Notification {
 public:
  Notification() = default;
  explicit Notification(std::string name, Dict userInfo = {}) : name_(std::move(name)), userInfo_(std::move(userInfo)) {}
  template <class T>
  Notification(std::string name, std::shared_ptr<T> object, Dict userInfo = {})
      : name_(std::move(name)), object_(object), objectId_(object.get()), userInfo_(std::move(userInfo)) {}
  template <class T>
  Notification(std::string name, T* object, Dict userInfo = {})
      : name_(std::move(name)), object_(object), objectId_(object), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  const void* objectId() const { return objectId_; }
  const Dict& userInfo() const { return userInfo_; }
  bool hasUserInfo() const { return !userInfo_.empty(); }
  Notification withUserInfo(Dict userInfo) const {
    Notification copy = *this;
    copy.userInfo_ = std::move(userInfo);
    return copy;
  }

  // The object as the poster handed it: a shared_ptr<T> or a T*.
  template <class T>
  T* objectAs() const {
    if (auto* shared = std::any_cast<std::shared_ptr<T>>(&object_)) return shared->get();
    if (auto* raw = std::any_cast<T*>(&object_)) return *raw;
    return nullptr;
  }
  template <class T>
  std::shared_ptr<T> sharedObjectAs() const {
    if (auto* shared = std::any_cast<std::shared_ptr<T>>(&object_)) return *shared;
    return nullptr;
  }

 private:
  std::string name_;
  std::any object_;
  const void* objectId_ = nullptr;
  Dict userInfo_;
};

}  // namespace crvn

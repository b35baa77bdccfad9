#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/notifications/Notification.h"

namespace crvn {

// Names carried by the bus; each text equals its name.
inline constexpr char CRVNDidStartNetworkActivityNotification[] = "CRVNDidStartNetworkActivityNotification";
inline constexpr char CRVNDidStopNetworkActivityNotification[] = "CRVNDidStopNetworkActivityNotification";
inline constexpr char CRVN_DEVICE_CHANGED[] = "CRVN_DEVICE_CHANGED";
inline constexpr char CRVN_DEVICE_STATE_CHANGED[] = "CRVN_DEVICE_STATE_CHANGED";
inline constexpr char CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED[] = "CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED";
inline constexpr char CRVN_MEDIA_ITEM_PLAYBACK_STARTED[] = "CRVN_MEDIA_ITEM_PLAYBACK_STARTED";
inline constexpr char CRVN_MEDIA_RENDERER_BUFFERING_CHANGED[] = "CRVN_MEDIA_RENDERER_BUFFERING_CHANGED";
inline constexpr char CRVN_SET_RENDERER_PLAYLIST[] = "CRVN_SET_RENDERER_PLAYLIST";
inline constexpr char CRVN_RENDERER_DEVICES_CHANGED[] = "CRVN_RENDERER_DEVICES_CHANGED";
inline constexpr char CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION[] = "CRVN_PROXY_CONNECTION_STARTED_NOTIFICATION";
inline constexpr char CRVNDidStopPlayingContent[] = "CRVNDidStopPlayingContent";
inline constexpr char CRVNDidCancelDeviceSelection[] = "CRVNDidCancelDeviceSelection";
inline constexpr char CRVNButtonNeedsLayoutNotification[] = "CRVNButtonNeedsLayoutNotification";

// The user-information key that says whether a bus post asked for immediate delivery.
inline constexpr char kPostingStyleKey[] = "postingStyle";

// What an observer registered by name alone implements.
class CRVNNotificationObserver {
 public:
  virtual ~CRVNNotificationObserver() = default;
  virtual void didReceiveNotification(const Notification& notification) = 0;
};

// The device layer's notification bus. Posts are delivered on the main queue,
// coalesced by name ("soon") or one by one ("now"); the poster never waits
// and a post never runs inside the posting call. Registrations complete on
// the main queue before the call returns.
class CRVNNotifications {
 public:
  static void Post(const std::string& name) { Post(name, Notification(name), false); }
  template <class T>
  static void Post(const std::string& name, std::shared_ptr<T> object, bool postNow = false) {
    Post(name, Notification(name, std::move(object)), postNow);
  }
  template <class T>
  static void Post(const std::string& name, std::shared_ptr<T> object, Dict userInfo, bool postNow) {
    Post(name, Notification(name, std::move(object), std::move(userInfo)), postNow);
  }
  template <class T>
  static void Post(const std::string& name, T* object, bool postNow = false) {
    Post(name, Notification(name, object), postNow);
  }
  // Re-posts a ready notification as "soon", keeping its name, object and user information.
  static void PostNotification(const Notification& notification);

  static void RegisterObserver(const void* observer, const std::string& name,
                               std::function<void(const Notification&)> callback);
  static void RegisterObserver(CRVNNotificationObserver* observer, const std::string& name);
  static void UnregisterObserver(const void* observer);
  static void UnregisterObserver(const void* observer, const std::string& name);

 private:
  static void Post(const std::string& name, Notification base, bool postNow);
};

}  // namespace crvn

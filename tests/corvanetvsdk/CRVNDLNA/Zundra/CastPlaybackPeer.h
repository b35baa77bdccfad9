#pragma once

// What the Cast controller's peer tests share: a recorder of the controller's
// notifications, the stand-in's view of what the sender sent, and the steps
// of a play request against the stand-in.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

// Records the notifications the controller posts, from whatever thread.
struct Posted {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Notification> notifications;

  Posted() {
    NotificationCenter::defaultCenter().addObserver(this, "", nullptr,
                                                    [this](const Notification& notification) {
                                                      std::lock_guard lock(mutex);
                                                      notifications.push_back(notification);
                                                      changed.notify_all();
                                                    });
  }
  ~Posted() { NotificationCenter::defaultCenter().removeObserver(this); }

  // Real time, bounded: the stand-in answers over the network.
  bool waitUntil(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
  }
  // Call with the lock held (inside waitUntil) or through the locking overloads.
  size_t stateChangesWithoutUserInfoLocked() const {
    size_t n = 0;
    for (const auto& notification : notifications)
      n += notification.name() == ChromecastController::kStateChangedNotification &&
           !notification.hasUserInfo();
    return n;
  }
  size_t stateChangesWithoutUserInfo() {
    std::lock_guard lock(mutex);
    return stateChangesWithoutUserInfoLocked();
  }
  size_t count(const char* name) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const auto& notification : notifications) n += notification.name() == name;
    return n;
  }
  std::vector<Dict> userInfosOf(const char* name) {
    std::lock_guard lock(mutex);
    return userInfosOfLocked(name);
  }
  std::vector<Dict> userInfosOfLocked(const char* name) const {
    std::vector<Dict> found;
    for (const auto& notification : notifications)
      if (notification.name() == name) found.push_back(notification.userInfo());
    return found;
  }
  // A state notification whose status has that player state (lock held).
  bool hasPlayerStateLocked(OCMediaPlayerState state) const {
    for (const auto& notification : notifications) {
      if (notification.name() != ChromecastController::kStateChangedNotification) continue;
      const Value* status = notification.userInfo().find(ChromecastController::kRendererStateKey);
      if (status && (*status)["playerState"] == Value(static_cast<int64_t>(state))) return true;
    }
    return false;
  }
};

// The types of the Cast messages the stand-in received, in order, each as
// "namespace type".
std::vector<std::string> receivedTypes(const CastReceiverPeer& peer);
size_t countOf(const std::vector<std::string>& types, const std::string& ns, const std::string& type);
// Whatever the sender wrote before this call has reached the stand-in when it
// returns true: the stand-in pings, and the sender's PONG queues behind the
// earlier messages on the same ordered connection.
bool flushSender(CastReceiverPeer& peer);

// A controller of its own whose streaming server is at loopback's port 8080.
std::shared_ptr<ChromecastController> controllerServedAtLoopback();
// Asks the controller to play a movie on the device, and waits until its
// connection to the stand-in is up and the connection's delegate call is done
// (the launch is armed); null when the connection does not come up.
std::shared_ptr<OCDeviceManager> playAndConnect(const std::shared_ptr<ChromecastController>& controller,
                                                const std::shared_ptr<ChromecastDevice>& device,
                                                CastReceiverPeer& peer);
// Waits until the controller's session runs on a connection other than
// `previous`, up and with its launch armed; that connection, or null.
std::shared_ptr<OCDeviceManager> connectedAnew(const std::shared_ptr<ChromecastController>& controller,
                                               const std::shared_ptr<OCDeviceManager>& previous,
                                               CastReceiverPeer& peer);
// Plays to PLAYING on a new connection: LAUNCH a second after the connection,
// LOAD a second after the launch.
std::shared_ptr<OCDeviceManager> playToPlaying(const std::shared_ptr<ChromecastController>& controller,
                                               const std::shared_ptr<ChromecastDevice>& device,
                                               CastReceiverPeer& peer, Posted& posted, FakeMainLoop& loop);
bool disconnects(CastReceiverPeer& peer, size_t n);
// Moves the clock on a second at a time while the media plays, letting what
// the controller's connection writes in each second (its status polls) go out
// before the next: a write still under way when the clock jumps past its
// time-out would fail the connection as timed out.
void passSeconds(FakeMainLoop& loop, const std::shared_ptr<ChromecastController>& controller, int seconds);

}  // namespace crvn::test

#define REQUIRE_PEER_ENVIRONMENT()                                                     \
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted"; \
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason

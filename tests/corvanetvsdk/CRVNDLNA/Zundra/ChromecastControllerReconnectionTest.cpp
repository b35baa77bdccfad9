// The reconnection after a failed Cast connection belongs to that connection:
// a play request, a disconnect or a change of the current device during its
// back-off ends it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::castMessage;
using crvn::test::CastReceiverPeer;

namespace {

// Counts the failures the controller posts, from whatever thread.
struct Failures {
  std::mutex mutex;
  std::condition_variable changed;
  size_t count = 0;
  std::vector<std::string> headers;
  size_t sessionEnds = 0;  // state notifications without user information

  Failures() {
    NotificationCenter::defaultCenter().addObserver(
        this, ChromecastController::kPlaybackFailureNotification, nullptr, [this](const Notification& n) {
          std::lock_guard lock(mutex);
          ++count;
          const Value* header = n.userInfo().find(ChromecastController::kFailureAlertHeaderKey);
          headers.push_back(header ? header->stringOr("") : "");
          changed.notify_all();
        });
    NotificationCenter::defaultCenter().addObserver(this, ChromecastController::kStateChangedNotification,
                                                    nullptr, [this](const Notification& n) {
                                                      std::lock_guard lock(mutex);
                                                      sessionEnds += !n.hasUserInfo();
                                                      changed.notify_all();
                                                    });
  }
  ~Failures() { NotificationCenter::defaultCenter().removeObserver(this); }
  // Real time, bounded: the refused connection is reported by its own queue.
  bool waitFor(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
  }
  bool waitForEnds(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return sessionEnds >= n; });
  }
  size_t value() {
    std::lock_guard lock(mutex);
    return count;
  }
  std::vector<std::string> titles() {
    std::lock_guard lock(mutex);
    return headers;
  }
  size_t ends() {
    std::lock_guard lock(mutex);
    return sessionEnds;
  }
};

// A receiver that refuses every connection (nothing listens on port 9).
std::shared_ptr<ChromecastDevice> refusingReceiver(const std::shared_ptr<ChromecastController>& controller) {
  auto record = std::make_shared<OCDevice>("127.0.0.1", 9);
  record->friendlyName = "Refusing";
  return ChromecastDevice::initWithDevice(record, controller);
}

// Waits (real time, bounded) until the receiver has refused the connection
// of the current session.
bool refused(const std::shared_ptr<ChromecastController>& controller) {
  for (int i = 0; i < 1000; ++i) {
    auto session = controller->currentSession();
    if (session && session->startProgress() == "the connection to the TV is lost") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Lets every queued step of the connection and the main queue run.
void settle(const std::shared_ptr<ChromecastController>& controller, crvn::test::FakeMainLoop& loop) {
  for (int i = 0; i < 50; ++i) {
    if (auto manager = controller->deviceManager()) manager->executeWorkAndWait([] {});
    loop.runUntilIdle();
  }
}

// The reconnections of a receiver that refuses them give up at their fifth
// try, 31 s after the loss. Each refusal comes back on its connection's own
// queue, in real time: a slow machine may report one after the clock has
// moved on, and each retry then comes that much later. So the clock moves
// until the session has ended, within bounds.
void runUntilTheEnd(const std::shared_ptr<ChromecastController>& controller, crvn::test::FakeMainLoop& loop,
                    Failures& failures) {
  for (int second = 0; second < 70 && failures.ends() == 0; ++second) {
    loop.advance(seconds(1));
    settle(controller, loop);
    if (second >= 30) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void releaseController(std::shared_ptr<ChromecastController>& controller) {
  auto manager = controller->deviceManager();
  controller.reset();
  if (manager) manager->executeWorkAndWait([] {});
}

}  // namespace

// The user's disconnect, or a change of the current device, while a start
// that the receiver refused waits for its next try: no further try, and no
// word, since nothing was lost: the start had not played.
TEST(ChromecastControllerReconnection, DisconnectOrDeviceChangeDuringTheBackOffEndsIt) {
  const std::vector<std::function<void(ChromecastController&)>> interruptions{
      [](ChromecastController& controller) { controller.disconnect(); },
      [](ChromecastController&) {
        NotificationCenter::defaultCenter().post(
            Notification(ChromecastController::kCurrentDeviceChangedNotification));
      },
  };
  for (size_t row = 0; row < interruptions.size(); ++row) {
    SCOPED_TRACE(row);
    crvn::test::TempHome home;
    crvn::test::FakeMainLoop loop;
    Failures failures;
    auto controller = ChromecastController::create(mainQueuePtr());
    controller->playOnDevice(refusingReceiver(controller), "http://127.0.0.1/a.mp4", "CorvaneTV", nullptr);
    ASSERT_TRUE(refused(controller));
    settle(controller, loop);
    interruptions[row](*controller);
    settle(controller, loop);
    for (int second = 0; second < 40; ++second) {
      loop.advance(seconds(1));
      settle(controller, loop);
    }
    EXPECT_EQ(failures.titles(), std::vector<std::string>{});
    EXPECT_EQ(failures.ends(), 1u);
    EXPECT_EQ(controller->deviceManager(), nullptr);
    releaseController(controller);
  }
}

// A receiver that refuses every connection of a start: the start is tried
// again without a word (it lost nothing), until its 20-second check, which
// gives up: the session ends for the device layer too (it no longer shows it
// as playing), and the user is told that the TV did not start playing.
TEST(ChromecastControllerReconnection, GivingUpEndsTheSession) {
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Failures failures;
  auto controller = ChromecastController::create(mainQueuePtr());
  controller->playOnDevice(refusingReceiver(controller), "http://127.0.0.1/a.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(refused(controller));
  settle(controller, loop);
  for (int second = 0; second < 19; ++second) {
    loop.advance(seconds(1));
    settle(controller, loop);
    EXPECT_EQ(failures.ends(), 0u);
  }
  runUntilTheEnd(controller, loop, failures);
  EXPECT_TRUE(failures.waitForEnds(1));
  EXPECT_TRUE(failures.waitFor(1));
  EXPECT_EQ(failures.titles(), std::vector<std::string>{"The TV did not start playing"});
  EXPECT_EQ(failures.ends(), 1u);
  EXPECT_EQ(controller->deviceManager(), nullptr);
  releaseController(controller);
}

// The alert about a session names that session's TV, whatever was asked of
// the controller since: here the end of a start on a TV that takes no
// connection, at its 20-second check, with a play request on another TV
// made from the state notification of that end, whose own start ends the
// same way 20 s later.
TEST(ChromecastControllerReconnection, AnAlertNamesTheTVOfItsOwnSession) {
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Failures failures;
  auto controller = ChromecastController::create(mainQueuePtr());
  auto den = refusingReceiver(controller);
  den->setFriendlyName("Den TV");
  den->setUuid("uuid-den");
  auto kitchen = refusingReceiver(controller);
  kitchen->setFriendlyName("Kitchen TV");
  kitchen->setUuid("uuid-kitchen");
  std::mutex mutex;
  std::vector<Dict> alerts;
  bool playedOnKitchen = false;
  NotificationCenter::defaultCenter().addObserver(&alerts, ChromecastController::kPlaybackFailureNotification,
                                                  nullptr, [&](const Notification& n) {
                                                    std::lock_guard lock(mutex);
                                                    alerts.push_back(n.userInfo());
                                                  });
  NotificationCenter::defaultCenter().addObserver(
      &playedOnKitchen, ChromecastController::kStateChangedNotification, nullptr, [&](const Notification& n) {
        if (n.hasUserInfo()) return;
        {
          std::lock_guard lock(mutex);
          if (std::exchange(playedOnKitchen, true)) return;
        }
        controller->playOnDevice(kitchen, "http://127.0.0.1/b.mp4", "CorvaneTV", nullptr);
      });

  controller->playOnDevice(den, "http://127.0.0.1/a.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(refused(controller));
  settle(controller, loop);
  runUntilTheEnd(controller, loop, failures);
  ASSERT_TRUE(failures.waitForEnds(1));
  for (int second = 0; second < 25 && failures.value() < 2; ++second) {
    loop.advance(seconds(1));
    settle(controller, loop);
  }
  ASSERT_TRUE(failures.waitFor(2));  // Den TV's start, then Kitchen TV's
  settle(controller, loop);
  NotificationCenter::defaultCenter().removeObserver(&alerts);
  NotificationCenter::defaultCenter().removeObserver(&playedOnKitchen);

  std::lock_guard lock(mutex);
  std::vector<std::string> headers;
  for (const auto& alert : alerts) {
    const std::string name = alert.find(ChromecastController::kFailureDeviceNameKey)->stringOr("");
    const std::string header = alert.find(ChromecastController::kFailureAlertHeaderKey)->stringOr("");
    EXPECT_EQ(header.rfind(name, 0), 0u) << header;
    EXPECT_EQ(alert.find(ChromecastController::kFailureDeviceUUIDKey)->stringOr(""),
              name == "Den TV" ? "uuid-den" : "uuid-kitchen");
    headers.push_back(header);
  }
  EXPECT_EQ(headers,
            (std::vector<std::string>{"Den TV did not start playing", "Kitchen TV did not start playing"}));
  releaseController(controller);
}

// Receiver A refuses the start; before its next try the user plays on receiver B: B's
// connection stays, and B launches and loads the media.
TEST(ChromecastControllerReconnectionPeer, PlayOnAnotherReceiverDuringTheBackOffKeepsItsConnection) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  CastReceiverPeer peer({.appId = CRVNSettings::kCastReceiverAppIDDefault});
  ASSERT_TRUE(peer.ready());
  crvn::test::TempHome home;
  crvn::test::FakeMainLoop loop;
  Failures failures;
  auto controller = ChromecastController::create(mainQueuePtr());

  controller->playOnDevice(refusingReceiver(controller), "http://127.0.0.1/a.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(refused(controller));
  settle(controller, loop);  // the next try is armed for 1 s later

  auto receiverB =
      ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
  controller->playOnDevice(receiverB, "http://127.0.0.1/b.mp4", "CorvaneTV", nullptr);
  ASSERT_TRUE(peer.waitFor(castMessage(kOCConnectionNamespace, "CONNECT")));
  auto managerB = controller->deviceManager();
  ASSERT_TRUE(managerB);
  managerB->executeWorkAndWait([] {});
  ASSERT_TRUE(managerB->connected());

  // t = 1 s: the launch on B (and, once, A's reconnection).
  loop.advance(seconds(1));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCReceiverNamespace, "LAUNCH")));
  ASSERT_TRUE(peer.waitFor(castMessage(kOCMediaNamespace, "GET_STATUS")));
  for (int i = 0; i < 200 && !controller->status(); ++i) {
    managerB->executeWorkAndWait([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(controller->status());
  settle(controller, loop);
  EXPECT_EQ(controller->deviceManager(), managerB);

  // t = 2 s: B loads the media of the play request.
  loop.advance(seconds(1));
  auto load = peer.waitFor(castMessage(kOCMediaNamespace, "LOAD"));
  ASSERT_TRUE(load);
  EXPECT_EQ(controller->deviceManager(), managerB);
  EXPECT_EQ(peer.eventCount("connect"), 1u);
  EXPECT_EQ(failures.value(), 0u);
  releaseController(controller);
}

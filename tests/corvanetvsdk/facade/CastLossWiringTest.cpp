// A Cast receiver lost during its session, through the device layer as the
// program wires it: the Cast controller's report, and the receiver's return,
// reach the host through the facade.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/corvanetvsdk/facade/DeviceLayerWiringFixture.h"
#include "tests/support/CastReceiverPeer.h"

using namespace crvn;
using namespace crvn::test;
using Calls = std::vector<std::string>;

namespace {

constexpr char kUUID[] = "cafe0002cafe0002cafe0002cafe0002";

bool has(const Calls& calls, const std::string& prefix) {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.starts_with(prefix); });
}

}  // namespace

class CastLossWiringTest : public DeviceLayerWiringTest {
 protected:
  // The receiver is found and listed, and a play request on it plays (a start
  // that never played is not lost when its receiver goes); answers its
  // device, or none.
  std::shared_ptr<ChromecastDevice> playOnListedReceiver(CastReceiverPeer& receiver) {
    using namespace std::chrono_literals;
    auto record = std::make_shared<OCDevice>("127.0.0.1", 8009);
    record->friendlyName = "Chromecast-5e1ec7ed5e1ec7ed5e1ec7ed5e1ec7ed";
    auto controller = ChromecastController::sharedInstance();
    controller->receivers()->deviceDidComeOnline(record);
    if (!runUntil([] { return CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID) != nullptr; })) return nullptr;
    auto cast = std::dynamic_pointer_cast<ChromecastDevice>(CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID));
    if (!cast) return nullptr;
    controller->playOnDevice(cast, "http://127.0.0.1:9/movie.mp4", "CorvaneTV", nullptr);
    if (!receiver.waitFor(castMessage(kOCConnectionNamespace, "CONNECT"))) return nullptr;
    const bool plays = runInRealTimeUntil(
        loop,
        [&] {
          // The controller keeps the last status of any session: this one's follows its LOAD.
          auto status = controller->status();
          return !receiver.messagesOfType(kOCMediaNamespace, "LOAD").empty() && status &&
                 status->playerState() == OCMediaPlayerState::PLAYING;
        },
        10s);
    return plays ? cast : nullptr;
  }
};

// The receiver's service name is not its name for the user: the host hears
// of the loss once, naming the TV as the device lists do, and as the loss of
// the device of that uuid.
TEST_F(CastLossWiringTest, ALostReceiverIsToldByItsListedNameAsTheLossOfItsDevice) {
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  auto receiver =
      std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.name = "Living Room TV", .uuid = kUUID});
  ASSERT_TRUE(receiver->ready());
  auto controller = ChromecastController::sharedInstance();
  ASSERT_TRUE(playOnListedReceiver(*receiver));
  log.clear();

  receiver.reset();
  const std::string alert = std::string("host alert 7 Living Room TV is no longer available / ") +
                            ChromecastController::kLostReceiverMessage + " [lost " + kUUID + "]";
  ASSERT_TRUE(runUntil([&] { return log.calls().size() >= 2; })) << testing::PrintToString(log.calls());
  EXPECT_EQ(log.calls(), (Calls{"host showSDKAlertForType 2", alert}));
  controller->disconnect();
}

// The receiver drops the session's connection while its description still
// answers, so it never leaves the lists: the host hears of its return only
// once the reconnected session's media plays again, not while the receiver
// answers its description and leaves the relaunch unanswered.
TEST_F(CastLossWiringTest, AReceiverThatStayedListedIsToldBackWhenItsMediaPlaysAgain) {
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  using namespace std::chrono_literals;
  host.answers.push_back(CorvaneTVDelegateMember::deviceAnswersAgain);
  CastReceiverPeer receiver({.name = "Living Room TV", .uuid = kUUID});
  ASSERT_TRUE(receiver.ready());
  auto controller = ChromecastController::sharedInstance();
  auto cast = playOnListedReceiver(receiver);
  ASSERT_TRUE(cast);
  receiver.command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  ASSERT_TRUE(receiver.waitFor([](const Value& e) { return e["cmd"].stringOr("") == "hold"; }));
  log.clear();

  receiver.command(Dict{{"cmd", "close"}});
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return has(log.calls(), "host alert 7 Living Room TV"); }, 10s))
      << testing::PrintToString(log.calls());
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return receiver.eventCount("held") > 0; }, 10s));
  const size_t probes = receiver.eventCount("http");
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return receiver.eventCount("http") >= probes + 2; }, 10s));
  EXPECT_FALSE(has(log.calls(), "host deviceAnswersAgain")) << testing::PrintToString(log.calls());
  EXPECT_EQ(CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID), cast);

  receiver.command(Dict{{"cmd", "release"}});
  const std::string back = std::string("host deviceAnswersAgain ") + kUUID + " Living Room TV at 127.0.0.1";
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return has(log.calls(), back); }, 10s))
      << testing::PrintToString(log.calls());
  controller->disconnect();
}

// The receiver was lost and never left the lists; the controller reached it
// again to stop what it played there: the host hears that it is back,
// naming it as the loss did, so that the loss's alert goes.
TEST_F(CastLossWiringTest, AReceiverReachedAgainToStopWhatItPlayedIsToldBack) {
  host.answers.push_back(CorvaneTVDelegateMember::deviceAnswersAgain);
  std::thread([] {
    NotificationCenter::defaultCenter().post(
        Notification(ChromecastController::kReachedAgainNotification,
                     Dict{{ChromecastController::kFailureDeviceUUIDKey, Value(kUUID)},
                          {ChromecastController::kFailureDeviceNameKey, Value("Living Room TV")},
                          {ChromecastController::kFailureDeviceHostKey, Value("10.0.0.5")}}));
  }).join();
  const std::string back = std::string("host deviceAnswersAgain ") + kUUID + " Living Room TV at 10.0.0.5";
  EXPECT_TRUE(runUntil([&] { return has(log.calls(), back); })) << testing::PrintToString(log.calls());
}

// The receiver goes silent on its description (as a TV whose Wi-Fi drops
// does) while its session plays: it stays listed, the session's connection
// counts as lost and is brought back once the description answers again
// (nothing is sent to its address before), and the host hears of the loss
// and of the return, and of nothing else; the play never ends.
TEST_F(CastLossWiringTest, ASilentReceiverStaysListedWhileItsPlayIsBroughtBack) {
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  using namespace std::chrono_literals;
  host.answers.push_back(CorvaneTVDelegateMember::deviceAnswersAgain);
  CastReceiverPeer receiver({.name = "Living Room TV", .uuid = kUUID});
  ASSERT_TRUE(receiver.ready());
  auto controller = ChromecastController::sharedInstance();
  auto cast = playOnListedReceiver(receiver);
  ASSERT_TRUE(cast);
  log.clear();

  receiver.command(Dict{{"cmd", "description"}, {"enabled", false}});
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return has(log.calls(), "host alert 7 Living Room TV is no longer available"); }, 15s))
      << testing::PrintToString(log.calls());
  receiver.command(Dict{{"cmd", "description"}, {"enabled", true}});
  const std::string back = std::string("host deviceAnswersAgain ") + kUUID + " Living Room TV at 127.0.0.1";
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return has(log.calls(), back); }, 15s))
      << testing::PrintToString(log.calls());
  EXPECT_EQ(CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID), cast);
  const size_t probes = receiver.eventCount("http");
  ASSERT_TRUE(runInRealTimeUntil(
      loop, [&] { return receiver.eventCount("http") >= probes + 2; }, 10s));
  EXPECT_EQ(CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID), cast);
  const Calls calls = log.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.starts_with("host alert"); }),
            1)
      << testing::PrintToString(calls);
  controller->disconnect();
}

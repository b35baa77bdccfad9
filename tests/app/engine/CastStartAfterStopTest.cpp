// The user stops a mirroring to a Cast TV a moment before its play
// request's 20-second check and starts again at once: the new start lands
// between the stop and that check, its own play request not yet at the Cast
// controller. The engine and the device layer's facade are the program's,
// the Cast controller is real and plays to the receiver stand-in on
// loopback; the test hands the engine's play and stop to the controller as
// the renderer's tasks do. Steps run on the fake clock.
#include <chrono>
#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/values/Json.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/CastReceiverPeer.h"

namespace crvn::enginetest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::castMessage;
using test::CastReceiverPeer;

constexpr const char* kScreenStream = "mirror://RizEvuzed?alias=CAST";

class CastStartAfterStopTest : public EngineFixture {
 protected:
  // The Cast TV of one case: the stand-in and a controller of its own.
  struct Den {
    CastReceiverPeer peer{{.appId = CRVNSettings::kCastReceiverAppIDDefault, .uuid = "uuid-den"}};
    std::shared_ptr<ChromecastController> controller = [] {
      auto made = ChromecastController::create(mainQueuePtr());
      made->setServerURLSource([] { return std::optional<std::string>("http://127.0.0.1:8080"); });
      return made;
    }();
    std::shared_ptr<ChromecastDevice> device = [this] {
      auto cast = ChromecastDevice::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 8009), controller);
      cast->setFriendlyName("CAST TV");
      cast->setUuid("dev-CAST");
      return cast;
    }();
    std::vector<std::shared_ptr<OCDeviceManager>> managers;

    ~Den() {
      controller->disconnect();
      if (auto manager = controller->deviceManager()) managers.push_back(manager);
      controller.reset();
      for (const auto& manager : managers) manager->executeWorkAndWait([] {});
    }
    // The LOADs the stand-in received, by their media URL.
    std::vector<std::string> loadedURLs() const {
      std::vector<std::string> urls;
      for (const auto& load : peer.messagesOfType(kOCMediaNamespace, "LOAD"))
        urls.push_back(
            parseJson(load["data"].stringOr("")).value_or(Value())["media"]["contentId"].stringOr(""));
      return urls;
    }
  };

  // Lets what the controller's connection received run its course, then the main queue.
  void settle(Den& tv) {
    if (auto manager = tv.controller->deviceManager()) {
      if (tv.managers.empty() || tv.managers.back() != manager) tv.managers.push_back(manager);
      manager->executeWorkAndWait([] {});
      manager->executeWorkAndWait([] {});
    }
    loop.runUntilIdle();
  }
  // Real time, bounded: the stand-in answers over the network. A step seen
  // done may still be running on the connection's queue (the connection is
  // marked open before its listeners are told): it ends before the clock moves.
  bool settleUntil(Den& tv, const std::function<bool()>& condition) {
    for (int round = 0; round < 1000; ++round) {
      settle(tv);
      if (condition()) {
        settle(tv);
        return true;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  void passSeconds(Den& tv, int count) {
    for (int second = 0; second < count; ++second) {
      loop.advance(seconds(1));
      settle(tv);
    }
  }
  // The engine starts, and its play request reaches the controller: the TV
  // plays (a second to the LAUNCH, another to the LOAD). Empty, or the step
  // that did not come.
  std::string mirrorUntilPlaying(Den& tv) {
    engine->startMirroring();
    loop.runUntilIdle();
    tv.controller->playOnDevice(tv.device, kScreenStream, "CorvaneTV", nullptr);
    if (!settleUntil(tv, [&] {
          auto manager = tv.controller->deviceManager();
          return manager && manager->connected();
        }))
      return "the connection (" + std::to_string(tv.peer.eventCount("connect")) + " seen by the TV)";
    loop.advance(seconds(1));
    if (!settleUntil(tv, [&] { return tv.controller->status() != nullptr; })) {
      std::string seen;
      for (const auto& message : tv.peer.messages())
        seen += " " + parseJson(message["data"].stringOr("")).value_or(Value())["type"].stringOr("?");
      return "the TV's status (the TV saw" + seen + ")";
    }
    loop.advance(seconds(1));
    if (!settleUntil(tv, [&] { return state() == kMirroring; }))
      return "the mirroring (" + std::to_string(tv.loadedURLs().size()) + " LOADs seen by the TV)";
    return "";
  }
};

// 19.5 s after the play request the user stops; 0.35 s later, Start again.
// The stopped play's check, at 20 s, neither ends the new start nor makes
// the engine tear it down; its request, a moment later, loads the screen
// stream with the new mirroring's token, and the start runs on. When the user
// stops the new start before its request reached the controller, that
// request loads nothing: no LOAD goes out without its mirroring's token.
TEST_F(CastStartAfterStopTest, TheStoppedPlaysCheckEndsNothingOfTheNextStart) {
  for (const bool stoppedAgain : {false, true}) {
    SCOPED_TRACE(stoppedAgain ? "the new start is stopped before its request comes"
                              : "the new start goes on");
    errors.codes.clear();
    currentDevice("CAST", CRVNRendererType::Chromecast);
    auto owned = std::make_unique<Den>();
    Den& tv = *owned;
    ASSERT_TRUE(tv.peer.ready());
    ASSERT_EQ(mirrorUntilPlaying(tv), "");
    passSeconds(tv, 17);
    loop.advance(milliseconds(500));

    // The Stop: the engine's, then the renderer's stop task.
    engine->stopMirroring();
    tv.controller->stop();
    ASSERT_TRUE(tv.peer.waitFor(castMessage(kOCMediaNamespace, "STOP")));
    settle(tv);
    ASSERT_EQ(state(), kIdle);
    loop.advance(milliseconds(350));

    engine->startMirroring();
    loop.runUntilIdle();
    ASSERT_EQ(state(), kStarting);
    const std::string token = CRVNStreamToken::screenToken();
    ASSERT_FALSE(token.empty());
    if (stoppedAgain) {
      engine->stopMirroring();
      tv.controller->stop();
      settle(tv);
      ASSERT_EQ(state(), kIdle);
    }
    loop.advance(milliseconds(150));  // the first request's check
    settle(tv);
    EXPECT_EQ(state(), stoppedAgain ? kIdle : kStarting);

    // The new play request reaches the controller.
    tv.controller->playOnDevice(tv.device, kScreenStream, "CorvaneTV", nullptr);
    settle(tv);
    if (stoppedAgain) {
      passSeconds(tv, 5);
      EXPECT_EQ(tv.loadedURLs().size(), 1u);
      EXPECT_EQ(tv.controller->currentSession(), nullptr);
    } else {
      for (int second = 0; second < 5 && tv.loadedURLs().size() < 2; ++second) {
        settleUntil(tv, [&] { return tv.loadedURLs().size() >= 2; });
        passSeconds(tv, 1);
      }
      const auto urls = tv.loadedURLs();
      ASSERT_EQ(urls.size(), 2u);
      EXPECT_EQ(urls[1], "http://127.0.0.1:8080/spiegel?alias=CAST&chunked=true&token=" + token);
      settle(tv);
      EXPECT_NE(state(), kIdle);  // the new start runs on
    }
    EXPECT_TRUE(errors.codes.empty());
    if (state() != kIdle) engine->stopMirroring();
    tv.controller->stop();
    settle(tv);
    loop.advance(seconds(10));
    ASSERT_EQ(state(), kIdle);
    // The controller's end is told to the device layer now, not during the next case.
    owned.reset();
    loop.runUntilIdle();
  }
}

}  // namespace
}  // namespace crvn::enginetest

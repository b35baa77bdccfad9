#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/DMRManager.h"
#include "app/engine/MPEG2TSDataProvider.h"
#include "app/engine/MirroringDeviceProfile.h"
#include "app/engine/MirroringEngine.h"
#include "corvanetvsdk/facade/CRVNNeighbours.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/app/engine/MirroringEngineFakes.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn::enginetest {

// Collects the engine's failure reports (codes, in order, and the display
// depth each names, 0 for none).
class ErrorRecorder {
 public:
  ErrorRecorder() {
    NotificationCenter::defaultCenter().addObserver(
        this, MirroringEngineErrorNotification, nullptr, [this](const Notification& n) {
          const Value* code = n.userInfo().find(kMirroringErrorCodeKey);
          codes.push_back(code ? int(code->intOr(0)) : 0);
          const Value* depth = n.userInfo().find(kMirroringErrorDisplayDepthKey);
          displayDepths.push_back(depth ? int(depth->intOr(0)) : 0);
        });
  }
  ~ErrorRecorder() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::vector<int> codes;
  std::vector<int> displayDepths;
};

constexpr int kIdle = int(MirroringEngineState::idle);
constexpr int kStarting = int(MirroringEngineState::starting);
constexpr int kMirroring = int(MirroringEngineState::mirroring);
constexpr int kStopping = int(MirroringEngineState::stopping);

// The device layer is started by the device-selection facade's first use in
// the process, with the engine as its delegate and a fake renderer registry,
// on a fake main loop. The sound is off. The engine and the device selection
// live as long as the process: each test leaves them idle and without devices,
// so that the tests of one process do not see each other's leftovers.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    capturetest::useSourceResources();
    setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
    UserDefaults::standard().set("enableAudio", Value(false));
    ForwardingRegistry::install(registry);
    engine = MirroringEngine::sharedInstance();
    engine->setSessionMaker(maker);
    dmr = DMRManager::sharedInstance();
    ASSERT_TRUE(waitForDeviceLayerStart(*dmr, [this] { loop.runUntilIdle(); }));
  }
  void TearDown() override {
    if (!engine) return;  // skipped
    // A mirroring still under way is stopped and torn down on this test's
    // clock, which later tests no longer advance.
    if (state() != kIdle) {
      registry->reportsStoppedOnStop = true;
      engine->stopMirroring();
      for (int i = 0; i < 60 && state() != kIdle; ++i) loop.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(state(), kIdle) << "the test left the engine running";
    dmr->setCurrentDevice(nullptr);
    registry->setDevices({});
    facade().setDeviceCount(0);
    reportTransportState(CRVNDeviceTransportState::Stopped);
    loop.runUntilIdle();
    engine->setSessionMaker(std::make_shared<MirroringSessionMaker>());
    MirroringDeviceProfile::setCurrent({});  // as before the device selection started
  }

  std::shared_ptr<TestDevice> device(const std::string& uuid, CRVNRendererType type,
                                     std::optional<std::string> alias, const std::string& host,
                                     const std::string& name = "TV") {
    return std::make_shared<TestDevice>(uuid, type, std::move(alias), host, name);
  }
  // Registers the device and makes it current.
  std::shared_ptr<TestDevice> currentDevice(const std::string& alias, CRVNRendererType type,
                                            const std::string& productCap = "") {
    auto d = device("dev-" + alias, type, alias, "10.77.0.9", alias + " TV");
    if (!productCap.empty()) d->setProductCap(productCap);
    registry->setDevices({d});
    dmr->setCurrentDevice(d);
    return d;
  }
  CorvaneTV_DevicesAndMedia& facade() { return CorvaneTV_DevicesAndMedia::sharedInstance(); }
  void reportTransportState(CRVNDeviceTransportState state) {
    facade().transportStateObservable().set(state);
  }
  int state() const { return engine->currentState(); }
  // One stream pull of the television (MPEG-TS: answered at once).
  // A television's pull; for an MPEG-TS device the packetizer first gets a
  // frame, as the pipeline would give it, so the pull answers at once.
  void tvPull() {
    if (auto provider = engine->tsDataProvider()) {
      auto encoder = provider->mpeg2tsEncoder();
      // Captured two seconds ago: no hold for a "SonyTV".
      const uint64_t captured = uint64_t(loop.clock().now().count()) - 2'000'000'000ULL;
      if (encoder && encoder->startPlaybackTime() == 0) encoder->setStartPlaybackTime(captured);
      if (encoder) {
        encoder->pushVideoFrame(std::vector<uint8_t>(4000, 1), captured, 0, false);
        if (encoder->enableAudio())
          encoder->pushAudioDataChunk(std::vector<uint8_t>(300, 2), captured, 0, {});
      }
    }
    engine->readDataOfLength(188, [](Data, bool) {});
  }

  test::TempHome home;
  test::FakeMainLoop loop;
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<ScriptedSessionMaker> maker = std::make_shared<ScriptedSessionMaker>();
  std::shared_ptr<MirroringEngine> engine;
  std::shared_ptr<DMRManager> dmr;
  ErrorRecorder errors;
};

}  // namespace crvn::enginetest

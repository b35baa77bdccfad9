// The whole DLNA road of mirroring: the real engine captures an Xvfb display
// with a moving picture and a tone playing in PulseAudio, the real device
// layer finds gmediarender in its own namespace, and the renderer plays the
// live transport stream it pulls from our server.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/engine/AudioDriverManager.h"
#include "app/engine/DMRManager.h"
#include "app/engine/MirroringEngine.h"
#include "app/engine/MirroringEngineState.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/capture/DisplayList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/values/PropertyList.h"
#include "tests/app/engine/CaptureTestFakes.h"
#include "tests/app/engine/DeviceLayerStart.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GMediaRender.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/Xvfb.h"

namespace crvn::enginetest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUUID = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// The shipped capabilities with an alias for gmediarender's model whose
// sequence sends Stop, SetAVTransportURI and Play (the shipped document
// matches no alias of it).
bool giveTheRendererAnAlias() {
  const char* source = getenv("CRVN_SOURCE_DIR");
  if (!source) return false;
  std::ifstream file(std::string(source) + "/corvanetvsdk/CRVNModel/Capabilities/StandardCapabilities.plist");
  std::stringstream text;
  text << file.rdbuf();
  auto document = parsePropertyList(text.str());
  Dict* root = document ? document->asDict() : nullptr;
  Value* aliases = root ? root->find("Aliases") : nullptr;
  if (!aliases || !aliases->asDict()) return false;
  aliases->asDict()->set("^gmediarender$", std::string("XBMC"));
  return CRVNRendererCapabilitiesManager::defaultManager().setDevicesListFromPropertyList(*root);
}

TEST(MirroringToGMediaRenderTest, TheRendererPlaysTheLiveStreamOfTheScreenAndItsSound) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto renderer = test::GMediaRender::start("MirrorRenderer", kUUID, &why);
  if (!renderer) GTEST_SKIP() << why;
  test::TempHome home;
  test::TempDir media;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);

  test::PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  ASSERT_TRUE(test::writeToneWav(media.path() / "tone.wav", 1000, 120));
  auto tone = pulse.startClient({"paplay", (media.path() / "tone.wav").string()});
  ASSERT_TRUE(tone);

  test::Xvfb xvfb(1280, 720);
  ASSERT_TRUE(xvfb.running()) << xvfb.error();
  auto painter = test::ChildProcess::start(
      {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30"},
      {.environment = {{"DISPLAY", xvfb.displayName()}, {"SDL_AUDIODRIVER", "dummy"}}});
  ASSERT_TRUE(painter) << "no moving picture";

  capturetest::useSourceResources();
  auto main = ManualQueue::create();
  const auto previousMain = mainQueuePtr();
  setMainQueue(main);
  UserDefaults::standard().set("enableAudio", Value(true));
  AudioDriverManager::resetSharedInstanceForTesting();
  // The system sound is captured, not the silent stream.
  ASSERT_TRUE(AudioDriverManager::sharedInstance().installAudioDriver());
  ASSERT_TRUE(AudioDriverManager::sharedInstance().isSystemAudioEnabled());

  // Real peers answer in real time: the main queue runs on this thread.
  auto pumpUntil = [&](const std::function<bool()>& condition, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      main->runUntilIdle();
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };

  CRVNDeviceLayerWiring::install(media.path());
  auto engine = MirroringEngine::sharedInstance();
  engine->setCapturedDisplayID(DisplayList::mainDisplayID());
  auto dmr = DMRManager::sharedInstance();  // starts the device layer with the engine as its host
  ASSERT_TRUE(waitForDeviceLayerStart(*dmr, [&] { main->runUntilIdle(); }));
  ASSERT_TRUE(giveTheRendererAnAlias());
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();

  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(pumpUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID);
        return device != nullptr;
      },
      30s))
      << renderer->log();
  ASSERT_EQ(device->alias(), "XBMC");
  // The application lists only Cast TVs: the refresh of the lists when the
  // search for TVs settles would drop a renderer chosen before it and stop
  // its mirroring. No other refresh comes while this one renderer stays.
  ASSERT_TRUE(pumpUntil([&] { return dmr->settledSearchesObservable().get() > 0; }, 30s));
  dmr->setCurrentDevice(device);

  engine->startMirroring();
  ASSERT_TRUE(pumpUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 60s))
      << renderer->log();
  EXPECT_TRUE(std::regex_search(renderer->log(), std::regex("/mirror/[0-9a-f]{40}"))) << renderer->log();

  // The renderer plays on: its position goes five seconds of the stream
  // further (how fast depends on the machine; bench/ measures that).
  ASSERT_TRUE(pumpUntil([&] { return facade.trackPosition() > 0; }, 30s)) << renderer->log();
  const double first = facade.trackPosition();
  EXPECT_TRUE(pumpUntil([&] { return facade.trackPosition() >= first + 5; }, 60s))
      << "from " << first << " to " << facade.trackPosition() << "\n"
      << renderer->log();
  std::cout << "renderer position " << first << " s, then " << facade.trackPosition() << " s\n";

  engine->stopMirroring();
  EXPECT_TRUE(pumpUntil([&] { return engine->currentState() == int(MirroringEngineState::idle); }, 30s));
  EXPECT_TRUE(pumpUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s))
      << renderer->log();

  dmr->setCurrentDevice(nullptr);
  device.reset();
  // The veth goes with the renderer. The device layer's address poll runs on
  // the real clock: let it see the change and drop the renderer now, not
  // while the process exits.
  renderer.reset();
  EXPECT_TRUE(pumpUntil([&] { return CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID) == nullptr; }, 20s));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
  main->runUntilIdle();
  AudioDriverManager::resetSharedInstanceForTesting();
  UserDefaults::standard().set("enableAudio", Value(false));
  setMainQueue(previousMain);
}

}  // namespace
}  // namespace crvn::enginetest

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/values/PropertyList.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/FileServer.h"
#include "tests/support/GMediaRender.h"
#include "tests/support/SyntheticVideo.h"

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kUUID = "fedcba98-7654-3210-fedc-ba9876543210";

// The shipped capabilities with an alias for gmediarender's model whose
// sequence sends Stop, SetAVTransportURI and Play.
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

}  // namespace

// The wired device layer (real control point, registry and renderer engine)
// with gmediarender in its own namespace as the television.
class GMediaRenderFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    test::prepareWiredDeviceLayer();
    std::string why;
    renderer = test::GMediaRender::start("FacadeRenderer", kUUID, &why);
    if (!renderer) GTEST_SKIP() << why;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
    CRVNDeviceLayerWiring::install(media.path());
    host.answers = {CorvaneTVDelegateMember::showSDKAlertForType, CorvaneTVDelegateMember::alertFromSDK};
    CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
    ASSERT_TRUE(giveTheRendererAnAlias());
  }
  void TearDown() override {
    if (renderer) test::endWiredDeviceLayer(loop);
  }
  // Real peers answer in real time: the fake clock follows it.
  bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  CorvaneTV_DevicesAndMedia::Device findRenderer() {
    CorvaneTV_DevicesAndMedia::Device device;
    runUntil(
        [&] {
          device = CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID);
          return device != nullptr;
        },
        30s);
    return device;
  }
  // Plays the URL, waits for Playing and then for the position to advance
  // by `advance` seconds; stop then reaches the renderer.
  void playAndWatch(const std::string& url, const CorvaneTV_DevicesAndMedia::Device& device, double advance) {
    auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
    CorvaneTV_DevicesAndMedia::playMediaFromLocationWithDuration(url, device, media.path().string(), 40);
    ASSERT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 30s))
        << renderer->log();
    const double first = facade.trackPosition();
    EXPECT_TRUE(runUntil([&] { return facade.trackPosition() >= first + advance; }, 20s))
        << "from " << first << " to " << facade.trackPosition() << "\n"
        << renderer->log();
    CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device);
    EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s));
  }

  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  std::unique_ptr<test::GMediaRender> renderer;
};

// The whole road of playing a file: the device layer finds gmediarender,
// the facade plays an MP4 of the media folder on it through the renderer
// engine, the renderer fetches it from our streaming server, its position
// advances and the facade reports it playing; stop reaches it.
TEST_F(GMediaRenderFacadeTest, ALocalMP4PlaysThroughTheFacade) {
  const std::string file = (media.path() / "clip.mp4").string();
  ASSERT_EQ(test::runCommand({"ffmpeg",  "-v",        "error",     "-y",
                              "-f",      "lavfi",     "-i",        "testsrc2=size=320x240:rate=25",
                              "-f",      "lavfi",     "-i",        "sine=frequency=440",
                              "-t",      "40",        "-c:v",      "libx264",
                              "-preset", "ultrafast", "-pix_fmt",  "yuv420p",
                              "-c:a",    "aac",       "-movflags", "+faststart",
                              file}),
            0);
  auto device = findRenderer();
  ASSERT_TRUE(device) << renderer->log();
  EXPECT_EQ(device->friendlyName(), "FacadeRenderer");
  EXPECT_EQ(device->alias(), "XBMC");
  playAndWatch("file://" + file, device, 3);
}

// A remote HLS stream (a master playlist of a 360p and a 720p variant) served
// from the renderer's side of the network: the renderer, which does not play
// HLS itself, gets it through "/hls/<context id>" as one transport stream.
TEST_F(GMediaRenderFacadeTest, ARemoteHLSStreamPlaysThroughTheHLSRoute) {
  test::TempDir remote;
  const auto failure = test::writeTwoVariantHLS(remote.path().string(), 40);
  ASSERT_FALSE(failure) << *failure;
  auto files = test::FileServer::start(
      remote.path(), {.address = test::GMediaRender::kPeerAddress, .netns = renderer->namespaceName()});
  ASSERT_TRUE(files);
  const std::string master = files->baseURL() + "/master.m3u8";

  auto device = findRenderer();
  ASSERT_TRUE(device) << renderer->log();
  playAndWatch(master, device, 5);
  EXPECT_TRUE(std::regex_search(renderer->log(), std::regex("/hls/[0-9a-f]{40}"))) << renderer->log();
  files->stop();
}

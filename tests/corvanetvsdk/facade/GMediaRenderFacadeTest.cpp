#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNModel/Capabilities/CRVNRendererCapabilitiesManager.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/values/PropertyList.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/GMediaRender.h"

#include <fstream>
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

// The whole road of playing a file: the device layer finds gmediarender,
// the facade plays an MP4 of the media folder on it through the renderer
// engine, the renderer fetches it from our streaming server, its position
// advances and the facade reports it playing; stop reaches it.
TEST(GMediaRenderFacadeTest, ALocalMP4PlaysThroughTheFacade) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto renderer = test::GMediaRender::start("FacadeRenderer", kUUID, &why);
  if (!renderer) GTEST_SKIP() << why;
  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  const std::string file = (media.path() / "clip.mp4").string();
  ASSERT_EQ(test::runCommand({"ffmpeg",  "-v",        "error",     "-y",
                              "-f",      "lavfi",     "-i",        "testsrc2=size=320x240:rate=25",
                              "-f",      "lavfi",     "-i",        "sine=frequency=440",
                              "-t",      "40",        "-c:v",      "libx264",
                              "-preset", "ultrafast", "-pix_fmt",  "yuv420p",
                              "-c:a",    "aac",       "-movflags", "+faststart",
                              file}),
            0);

  CRVNDeviceLayerWiring::install(media.path());
  host.answers = {CorvaneTVDelegateMember::showSDKAlertForType, CorvaneTVDelegateMember::alertFromSDK};
  CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  ASSERT_TRUE(giveTheRendererAnAlias());
  // Real peers answer in real time: the fake clock follows it.
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      loop.advance(20ms);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(runUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(kUUID);
        return device != nullptr;
      },
      30s))
      << renderer->log();
  EXPECT_EQ(device->friendlyName(), "FacadeRenderer");
  EXPECT_EQ(device->alias(), "XBMC");

  CorvaneTV_DevicesAndMedia::playMediaFromLocationWithDuration("file://" + file, device,
                                                               media.path().string(), 40);
  ASSERT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 30s))
      << renderer->log();
  const double first = facade.trackPosition();
  EXPECT_TRUE(runUntil([&] { return facade.trackPosition() >= first + 3; }, 20s))
      << "from " << first << " to " << facade.trackPosition();

  CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device);
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <optional>

#include "app/engine/Features.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "corvanetvsdk/tvapps/FireTVFinder.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/StandInPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDialUUID = "a5c2f0d4-0000-4e0e-8f0e-0123456789ab";

// The application's feature record with the Fire TV receiver switched on.
struct FireTVOnFeatures final : FeatureProtocol {
  Features app;
  bool ROKU_SUPPORT() const override { return app.ROKU_SUPPORT(); }
  std::string rokuAppID() const override { return app.rokuAppID(); }
  bool CHROMECAST_SUPPORT() const override { return app.CHROMECAST_SUPPORT(); }
  std::string CCAppID() const override { return app.CCAppID(); }
  bool LGNATIVE_SUPPORT() const override { return app.LGNATIVE_SUPPORT(); }
  std::string LGNativeID() const override { return app.LGNativeID(); }
  bool SAMSUNGNATIVE_SUPPORT() const override { return app.SAMSUNGNATIVE_SUPPORT(); }
  std::string SamsungNativeID() const override { return app.SamsungNativeID(); }
  std::string SamsungNativeIDWAS() const override { return app.SamsungNativeIDWAS(); }
  bool FIRETV_SUPPORT() const override { return true; }
  std::string FireTVID() const override { return app.FireTVID(); }
  std::string FireTVDialID() const override { return app.FireTVDialID(); }
  std::string FireTVFlingPackageName() const override { return app.FireTVFlingPackageName(); }
  std::string FireTVFlingASIN() const override { return app.FireTVFlingASIN(); }
  bool RAZ_SUPPORT() const override { return app.RAZ_SUPPORT(); }
};

}  // namespace

// Mirroring to a Fire TV seen only by DIAL: the application's checks find
// the receiver installed and launch it over DIAL, the receiver connects back
// to the websocket server, and mirroring through the facade sends it the
// play instruction with the stream of our HTTP server, which it fetches.
TEST(FireTVFacadeTest, MirroringToADialFireTVThroughTheFacade) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  const char* source = getenv("CRVN_SOURCE_DIR");
  ASSERT_TRUE(source);
  const FireTVOnFeatures reference;
  std::string why;
  auto dial = test::StandInPeer::start(
      "tests/peers/dial/dial_standin.py", 8009,
      {reference.FireTVDialID(), "--receiver", "/usr/bin/python3",
       std::string(source) + "/tests/peers/dial/receiver_standin.py"},
      &why);
  if (!dial) GTEST_SKIP() << why;
  test::CallLog log;
  test::AlertHost host{log};
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  CRVNDeviceLayerWiring::install(media.path());
  CorvaneTV::startWithDelegate(&host, std::make_unique<FireTVOnFeatures>());
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    return test::runInRealTimeUntil(loop, condition, limit);
  };
  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(runUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(kDialUUID);
        return device != nullptr;
      },
      30s))
      << dial->log();
  EXPECT_EQ(device->alias(), "FIRETVDIAL");
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(device, std::static_pointer_cast<CRVNRendererDevice>(
                        FireTVFinder::onlyInstance()->deviceWithFriendlyName("Test Fire TV")));

  // The application's checks before mirroring.
  ASSERT_TRUE(device->isNativePlayerRequiredForDevice());
  std::optional<bool> installed, launched;
  device->isNativePlayerInstalled([&](bool answer) { installed = answer; });
  ASSERT_TRUE(runUntil([&] { return installed.has_value(); }, 20s));
  EXPECT_TRUE(*installed);
  device->launchNativePlayerIfRequired([&](bool answer) { launched = answer; });
  ASSERT_TRUE(runUntil([&] { return launched.has_value(); }, 30s)) << dial->log();
  EXPECT_TRUE(*launched);
  EXPECT_EQ(dial->eventsOf("launch").size(), 1u);
  EXPECT_TRUE(device->isActive());

  // Mirroring: the receiver gets our HTTP server's stream and opens it.
  CorvaneTV_DevicesAndMedia::playMediaFromExtension("mirror://RizEvuzed", device, false);
  ASSERT_TRUE(runUntil([&] { return !dial->eventsOf("receiver-stream-open").empty(); }, 30s)) << dial->log();
  const Value instruction = dial->eventsOf("receiver-instruction").front()["instruction"];
  EXPECT_EQ(instruction["command"].stringOr(""), "PLAY");
  const std::string uri = instruction["uri"].stringOr("");
  EXPECT_EQ(uri.rfind("http://10.77.0.1:", 0), 0u) << uri;
  EXPECT_NE(uri.find("/mirror/"), std::string::npos) << uri;
  EXPECT_EQ(uri.find("/mirror/ws/"), std::string::npos) << uri;
  const Value opened = dial->eventsOf("receiver-stream-open").front();
  EXPECT_EQ(opened["uri"].stringOr(""), uri);
  EXPECT_EQ(opened["status"].intOr(0), 200);

  // A file (no screen is captured here, so the mirror stream carries no
  // bytes): the receiver fetches it and reports playing.
  { std::ofstream(media.path() / "stream.ts") << std::string(100000, 'G'); }
  auto files = test::ChildProcess::start({"/usr/bin/python3", "-m", "http.server", "8099", "--bind",
                                          test::PeerNamespace::kLocalAddress, "--directory",
                                          media.path().string()},
                                         {});
  ASSERT_TRUE(files);
  const std::string file = std::string("http://") + test::PeerNamespace::kLocalAddress + ":8099/stream.ts";
  CorvaneTV_DevicesAndMedia::playMediaFromExtension(file, device, false);
  ASSERT_TRUE(runUntil([&] { return !dial->eventsOf("receiver-playing").empty(); }, 30s)) << dial->log();
  const Value playing = dial->eventsOf("receiver-playing").back();
  EXPECT_EQ(playing["uri"].stringOr(""), file);
  EXPECT_EQ(playing["bytes"].intOr(0), 65536);
  files->stop();
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

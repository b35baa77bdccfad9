#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/tvapps/SAMSUNGWSFinder.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "corvanetvsdk/tvapps/WSServerHost.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/SamsungTVPeer.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLan = test::SamsungTVPeer::kLocalAddress;
constexpr const char* kTV = test::SamsungTVPeer::kAddress;
constexpr const char* kAppId = test::SamsungTVPeer::kAppId;
constexpr const char* kStoreId = test::SamsungTVPeer::kStoreId;

class CurrentDeviceHost : public WSServerHost {
 public:
  std::shared_ptr<CRVNRendererDevice> currentDevice() override { return device; }
  std::shared_ptr<CRVNRendererDevice> device;
};

class SAMSUNGWSDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = test::SamsungTVPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to create a network namespace";
    WSServerHost::install(host_);
    UserDefaults::standard().set(CRVNSettings::kNativeConnectHostKey, std::string("http://") + kTV + ":8001");
  }
  void TearDown() override {
    tv_.reset();
    if (files_) files_->stop();
    WSServerHost::install(nullptr);
    UserDefaults::standard().set(CRVNSettings::kNativeConnectHostKey, std::string());
  }

  void startTV(bool installed, bool refuse, bool cmaf = false) {
    std::string why;
    tv_ = test::SamsungTVPeer::start({.installed = installed, .refuse = refuse, .cmaf = cmaf}, &why);
    ASSERT_TRUE(tv_) << why;
  }

  // Runs the main queue until the condition holds (bounded: the answers come from the stand-in).
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      loop_.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  bool instructed(const std::string& name) {
    return pump([&] {
      const auto names = tv_->instructions();
      return std::find(names.begin(), names.end(), name) != names.end();
    });
  }

  std::shared_ptr<SAMSUNGWSFinder> makeFinder() {
    auto finder = SAMSUNGWSFinder::create();
    EXPECT_TRUE(finder->takeSupportList(R"(["Y2019","Y2020","y2021"])"));
    SAMSUNGWSDevice::Environment environment{
        .appId = kAppId,
        .appIdWAS = kStoreId,
        .httpServerURL = [] { return std::optional<std::string>(std::string("http://") + kLan + ":8080"); },
        .currentDevice = [this] { return host_->device; },
        .unsetCurrentDevice = [] {},
        .addMediaRenderer =
            [this](std::shared_ptr<CRVNRendererDevice> device) { listed_.push_back(device); }};
    finder->setRouting({.addMediaRenderer = environment.addMediaRenderer,
                        .removeDeviceWithUUID = [this](const std::string& uuid, const std::string&) { removed_.push_back(uuid); },
                        .isExtension = [] { return false; },
                        .environment = environment});
    return finder;
  }

  static std::shared_ptr<CRVNRendererDevice> renderer(const std::string& productCap,
                                                      const std::string& uuid = "uuid:dlna-1") {
    auto device = std::make_shared<CRVNRendererDevice>();
    device->setUuid(uuid);
    device->setLocation(std::string("http://") + kTV + ":9197/dmr");
    device->setFriendlyName(std::string("[TV] Living Room"));
    device->setManufacturer(std::string("Samsung Electronics"));
    device->setProductCap(productCap);
    return device;
  }

  test::FakeMainLoop loop_;
  test::TempDir dir_;
  std::unique_ptr<test::SamsungTVPeer> tv_;
  std::unique_ptr<test::ChildProcess> files_;
  std::shared_ptr<CurrentDeviceHost> host_ = std::make_shared<CurrentDeviceHost>();
  std::vector<std::shared_ptr<CRVNRendererDevice>> listed_;
  std::vector<std::string> removed_;
};

TEST_F(SAMSUNGWSDeviceTest, OnlyListedTizenYearsAreWrapped) {
  auto finder = makeFinder();
  struct Case {
    const char* productCap;
    bool wrapped;
  };
  const Case cases[] = {{"Tizen,Y2019,UHD_SCREEN", true}, {"tizen,y2020", true},  {"Y2019,UHD_SCREEN", false},
                        {"Tizen,Y2018", false},           {"Tizen,Y2021", false}, {"", false}};
  for (const auto& c : cases) {
    auto found = finder->FindNativePlayerOnDevice(renderer(c.productCap));
    EXPECT_EQ(std::dynamic_pointer_cast<SAMSUNGWSDevice>(found) != nullptr, c.wrapped) << c.productCap;
  }
  // The same television twice: one device, the newer.
  auto again = finder->FindNativePlayerOnDevice(renderer("Tizen,Y2019"));
  EXPECT_EQ(finder->devices().size(), 1u);
  EXPECT_EQ(finder->devices()[0], again);
  // No list: nothing is wrapped.
  auto empty = SAMSUNGWSFinder::create();
  EXPECT_FALSE(
      std::dynamic_pointer_cast<SAMSUNGWSDevice>(empty->FindNativePlayerOnDevice(renderer("Tizen,Y2019"))));
  // A reset takes every device out of the registry.
  finder->resetDeviceList();
  EXPECT_TRUE(finder->devices().empty());
  EXPECT_EQ(removed_, std::vector<std::string>{"uuid:dlna-1"});
}

TEST_F(SAMSUNGWSDeviceTest, RefusalRaisesTheUnauthorizedAlert) {
  startTV(true, true);
  auto finder = makeFinder();
  auto device =
      std::dynamic_pointer_cast<SAMSUNGWSDevice>(finder->FindNativePlayerOnDevice(renderer("Tizen,Y2019")));
  ASSERT_TRUE(device);
  std::atomic<int> codes{0};
  std::mutex seenLock;
  std::vector<int64_t> seen;
  NotificationCenter::defaultCenter().addObserver(this, "RendererUnauthorizedDeviceNotification", nullptr,
                                                  [&](const Notification& n) {
                                                    std::lock_guard lock(seenLock);
                                                    seen.push_back(Value(n.userInfo())["ErrorCode"].intOr(0));
                                                    ++codes;
                                                  });
  std::atomic<int> answers{0};
  std::atomic<bool> installed{true};
  device->isNativePlayerInstalled([&](bool found) {
    installed = found;
    ++answers;
  });
  ASSERT_TRUE(pump([&] { return answers == 1; }));
  EXPECT_FALSE(installed);
  EXPECT_FALSE(device->isConnected());
  std::atomic<int> launches{0};
  std::atomic<bool> launched{true};
  device->connectAppAsync([&](bool ok) {
    launched = ok;
    ++launches;
  });
  ASSERT_TRUE(pump([&] { return launches == 1; }));
  EXPECT_FALSE(launched);
  EXPECT_FALSE(device->isNativeAppConnected());
  NotificationCenter::defaultCenter().removeObserver(this);
  std::lock_guard lock(seenLock);
  EXPECT_EQ(seen, (std::vector<int64_t>{401, 401}));
  EXPECT_FALSE(device->isActive());
}

TEST_F(SAMSUNGWSDeviceTest, InstallCycleOpensTheStorePageAndFindsTheApplicationOnAPoll) {
  startTV(false, false);
  auto finder = makeFinder();
  auto device =
      std::dynamic_pointer_cast<SAMSUNGWSDevice>(finder->FindNativePlayerOnDevice(renderer("Tizen,Y2019")));
  ASSERT_TRUE(device);
  finder->installSamsungAppOnDevice(kTV);
  ASSERT_TRUE(pump([&] { return tv_->requested("PUT", std::string("/api/v2/applications/") + kStoreId); }));
  EXPECT_FALSE(device->isActive());
  ASSERT_TRUE(pump([&] { return loop_.clock().pendingCount() > 0; }));
  loop_.advance(5s);
  ASSERT_TRUE(pump([&] { return !listed_.empty(); }));
  EXPECT_EQ(listed_.back(), device);
  EXPECT_TRUE(device->isActive());
  EXPECT_EQ(device->alias(), "SamsungTVNative");
  EXPECT_EQ(device->uuid(), kTV);
  EXPECT_EQ(device->mrType(), CRVNRendererType::DLNA);  // no playback URL yet
}

TEST_F(SAMSUNGWSDeviceTest, PlayLaunchesTheReceiverWhichConnectsBackLoadsAndPlays) {
  startTV(true, false);
  std::filesystem::create_directories(dir_.path() / "www");
  std::ofstream(dir_.path() / "www/stream.ts") << std::string(188 * 100, 'G');
  files_ = test::ChildProcess::start(
      {"python3", "-m", "http.server", "--bind", kLan, "8080", "--directory", (dir_.path() / "www").string()},
      {});
  ASSERT_TRUE(files_);
  const std::string probe = std::string("import socket; socket.create_connection(('") + kLan + "', 8080), 1)";
  bool serving = false;
  for (int attempt = 0; attempt < 100 && !serving; ++attempt) {
    serving = test::runCommand({"python3", "-c", probe}) == 0;
    if (!serving) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(serving);
  auto finder = makeFinder();
  auto device =
      std::dynamic_pointer_cast<SAMSUNGWSDevice>(finder->FindNativePlayerOnDevice(renderer("Tizen,Y2019")));
  ASSERT_TRUE(device);
  EXPECT_EQ(device->alias(), "SamsungTV");
  EXPECT_EQ(device->uuid(), "uuid:dlna-1");
  device->checkReceiverAppInstalledOrNot();
  ASSERT_TRUE(pump([&] { return device->isActive(); }));

  const std::string url = std::string("http://") + kLan + ":8080/stream.ts";
  device->setPlaybackURL(url);
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  host_->device = device;
  auto server = WSServer::sharedInstance();
  server->_updateServerURLWithIPAddress(std::string(kLan));
  finder->playMedia(url, "video/mp2t", device);

  ASSERT_TRUE(pump([&] { return tv_->requested("GET", "/write"); }));
  for (const Value& request : tv_->events("request")) {
    if (request["path"].stringOr("") != "/write") continue;
    EXPECT_EQ(request["query"].stringOr(""), "?uuid=10.77.0.2&ip=10.77.0.1&port=9001");
  }
  ASSERT_TRUE(pump([&] { return !tv_->events("connected").empty(); }));
  ASSERT_TRUE(instructed("LOAD"));
  ASSERT_TRUE(pump([&] { return !tv_->events("fetched").empty(); }));
  ASSERT_TRUE(instructed("PLAY"));
  ASSERT_TRUE(pump([&] { return device->playbackState() == ReceiverPlaybackState::playing; }));
  const auto names = tv_->instructions();
  EXPECT_LT(std::find(names.begin(), names.end(), "UPDATE"), std::find(names.begin(), names.end(), "LOAD"));
  for (const Value& event : tv_->events("instruction")) {
    if (event["message"]["instruction"].stringOr("") != "LOAD") continue;
    EXPECT_EQ(event["message"]["type"].stringOr(""), "video/vnd.dlna.mpeg-tts");
  }
  EXPECT_EQ(tv_->events("fetched").front()["status"].intOr(0), 200);
  EXPECT_EQ(device->nativeAppState(), SAMSUNGWSDevice::NativeAppState::connected);

  finder->stopMediaOnDevice(device);
  EXPECT_TRUE(instructed("STOP"));
  server->stop();
  pump([] { return false; }, 50ms);
}

// A receiver application that takes CMAF loads the screen stream, which the
// play request names by the server's stream route and its context, as the
// framed "/spiegel" stream; a file it loads as it is, whatever its name or
// folder, typed as an HLS playlist only when its path ends in ".m3u8".
TEST_F(SAMSUNGWSDeviceTest, ACMAFReceiverLoadsTheScreenStreamFramedAndAFileAsItIs) {
  startTV(true, false, true);
  auto finder = makeFinder();
  auto device =
      std::dynamic_pointer_cast<SAMSUNGWSDevice>(finder->FindNativePlayerOnDevice(renderer("Tizen,Y2019")));
  ASSERT_TRUE(device);
  device->checkReceiverAppInstalledOrNot();
  ASSERT_TRUE(pump([&] { return device->isActive(); }));
  host_->device = device;
  auto server = WSServer::sharedInstance();
  server->_updateServerURLWithIPAddress(std::string(kLan));
  loop_.runUntilIdle();
  // A case before may have stopped the process's server at this address.
  if (!server->started()) server->start();
  ASSERT_TRUE(pump([&] { return server->started(); }));
  const std::string base = std::string("http://") + kLan + ":8080";
  const std::string token = CRVNStreamToken::renewScreenToken();

  struct Case {
    std::string url, loaded;
    std::string type = "video/vnd.dlna.mpeg-tts";
  };
  std::vector<Case> cases = {
      {base + "/mirror/ws/" + std::string(40, 'e'), base + "/spiegel?chunked=true&token=" + token}};
  for (const std::string name : {"holiday.mp4", "mirror-holiday.mp4", "black_mirror_s01e01.mkv",
                                 "mirror/holiday.mp4", "mirror/ws/holiday.mp4", "spiegel.mp4",
                                 "m3u8-guide.mp4", "playlists.m3u8/holiday.mp4"}) {
    const std::string file = base + "/" + name + "?token=0123456789abcdef0123456789abcdef";
    cases.push_back({file, file});
  }
  const std::string playlist = base + "/live/index.m3u8?token=0123456789abcdef0123456789abcdef";
  cases.push_back({playlist, playlist, "application/vnd.apple.mpegurl"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t loads = tv_->events("instruction").size();
    device->setPlaybackURL(c.url);
    finder->playMedia(c.url, "video/mp2t", device);
    std::optional<Value> load;
    ASSERT_TRUE(pump([&] {
      const auto instructions = tv_->events("instruction");
      for (size_t i = loads; i < instructions.size(); ++i)
        if (instructions[i]["message"]["instruction"].stringOr("") == "LOAD")
          load = instructions[i]["message"];
      return load.has_value();
    }));
    EXPECT_EQ((*load)["url"].stringOr(""), c.loaded);
    EXPECT_EQ((*load)["type"].stringOr(""), c.type);
  }
  server->stop();
  pump([] { return false; }, 50ms);
}

// A file, or the software encoder's mirroring, goes by DLNA: the device
// shows its DLNA face while it is the URL played. Another URL's text says
// nothing of the encoder.
TEST(SAMSUNGWSDeviceFace, TheSoftwareEncodersMirroringIsToldByItsURLNotByAWord) {
  test::FakeMainLoop loop;
  CRVNRendererDevice renderer;
  renderer.setUuid(std::string("uuid:dlna-1"));
  renderer.setLocation(std::string("http://") + kTV + ":9197/dmr");
  renderer.setProductCap(std::string("Tizen,Y2019"));
  auto device = SAMSUNGWSDevice::create(renderer, {}, {});
  device->setIsActiveWSDevice(true);
  const struct {
    const char* url;
    CRVNRendererType face;
  } cases[] = {{"mirror://RizEvuzed", CRVNRendererType::NativeApp},
               {"mirror://RizEvuzed?noHWEncoder=true", CRVNRendererType::DLNA},
               {"file:///home/user/movie.mp4", CRVNRendererType::DLNA},
               {"http://10.77.0.1:8080/noHWEncoder=true.mp4?token=0123", CRVNRendererType::NativeApp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    device->setPlaybackURL(std::string(c.url));
    loop.runUntilIdle();
    EXPECT_EQ(device->mrType(), c.face);
  }
}

}  // namespace

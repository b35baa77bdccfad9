#include "corvanetvsdk/tvapps/LGTVWSDevice.h"

#include <gtest/gtest.h>

#include <thread>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "corvanetvsdk/tvapps/RAZDevice.h"
#include "corvanetvsdk/tvapps/RelayMessage.h"
#include "corvanetvsdk/tvapps/WSServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/values/Json.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

// The LG registry with a recording renderer registry; devices on the LAN
// point at an address where no television answers.
struct LGFixture {
  LGFixture() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LGTVWSDevice::setLGNativeID("com.corvanetv.receiver");
    finder->resetForTesting();
    finder->setRendererRegistry({
        .addMediaRenderer = [this](std::shared_ptr<CRVNRendererDevice> device) { added.push_back(device); },
        .removeDeviceWithUUID = [this](const std::string& uuid, const std::string&) { removed.push_back(uuid); },
        .rendererDeviceWithHost = [this](const std::string& host) -> std::shared_ptr<CRVNRendererDevice> {
          for (const auto& device : dlna)
            if (device->host() == host) return device;
          return nullptr;
        },
        .currentDevice = [this] { return current; },
        .unsetCurrentDevice = [this] { ++unsets; current = nullptr; },
    });
  }
  ~LGFixture() {
    finder->setRendererRegistry({});
    finder->resetForTesting();
  }
  static std::shared_ptr<LGTVWSDevice> make(const std::string& uuid, bool relay, const std::string& host = "127.0.0.24") {
    return LGTVWSDevice::initWithDictionary(Dict{{"serviceId", Value("webOS TV")},
                                                 {"address", Value(host)},
                                                 {"friendlyName", Value("TV")},
                                                 {"UUID", Value(uuid)},
                                                 {"RAZ", Value(relay ? "true" : "false")}},
                                            nullptr);
  }

  test::TempHome home;
  test::FakeMainLoop loop;
  std::shared_ptr<LGTVWSFinder> finder = LGTVWSFinder::onlyInstance();
  std::vector<std::shared_ptr<CRVNRendererDevice>> added, dlna;
  std::vector<std::string> removed;
  std::shared_ptr<CRVNRendererDevice> current;
  int unsets = 0;
};

TEST(LGTVWSDevice, OnlyAWebOSServiceWithAnIdentityMakesADevice) {
  LGFixture fixture;
  EXPECT_FALSE(LGTVWSDevice::initWithDictionary(
      Dict{{"serviceId", Value("Roku")}, {"address", Value("127.0.0.24")}, {"UUID", Value("x")}}, nullptr));
  EXPECT_FALSE(LGTVWSDevice::initWithDictionary(
      Dict{{"serviceId", Value("webOS TV")}, {"address", Value("127.0.0.24")}}, nullptr));
  auto relay = LGFixture::make("relay-1", true);
  ASSERT_TRUE(relay);
  EXPECT_TRUE(relay->connected);
  EXPECT_EQ(relay->launchState, 1);
  EXPECT_EQ(relay->installationState, 0);
  EXPECT_EQ(relay->conectionState, 0);
  EXPECT_EQ(relay->connectionPermissionState(), PermissionState::ConnectionGranted);
  EXPECT_FALSE(relay->socketOpening);
}

TEST(LGTVWSDevice, ReopeningTheControlSocketBacksOffUpToACap) {
  LGFixture fixture;
  // Nothing listens there: every open is refused at once.
  auto device = LGFixture::make("tv-unreachable", false, "127.0.0.26");
  auto settle = [&] {
    for (int i = 0; i < 2500; ++i) {
      fixture.loop.runUntilIdle();
      if (!device->socketOpening) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  const std::vector<int> expected = {1, 2, 4, 8, 16, 30, 30};
  for (int seconds : expected) {
    ASSERT_TRUE(settle());
    EXPECT_EQ(device->reconnectDelay(), std::chrono::seconds(seconds));
    fixture.loop.advance(std::chrono::seconds(seconds) - std::chrono::milliseconds(1));
    EXPECT_FALSE(device->socketOpening);
    // The next attempt starts now; its refusal may already have come back.
    fixture.loop.advance(std::chrono::milliseconds(1));
  }
}

TEST(LGTVWSDevice, ThePairingManifestAndTheFramesAreCompactJson) {
  const Dict manifest = LGTVWSDevice::LGPairingManifest();
  EXPECT_EQ(manifest.find("manifestVersion")->intOr(0), 1);
  EXPECT_EQ(manifest.find("appId")->stringOr("").size(), 24u);
  EXPECT_EQ(manifest.find("vendorId")->stringOr("x"), "");
  ASSERT_TRUE(manifest.find("permissions")->asArray());
  EXPECT_EQ(manifest.find("permissions")->asArray()->size(), 19u);
  EXPECT_EQ((*manifest.find("permissions")->asArray())[18].stringOr(""), "READ_RUNNING_APPS");
  EXPECT_EQ(LGTVWSDevice::toJSon(Dict{{"id", Value("2")}, {"type", Value("register")}}).value_or(""),
            "{\"id\":\"2\",\"type\":\"register\"}");
}

TEST(LGTVWSDevice, HelloSetsTheReleaseAndTheDelaysOfOldReleases) {
  LGFixture fixture;
  fixture.finder->setSupportList(Array{Value(3.5), Value("4.0")});
  struct Case {
    const char* frame;
    double version;
    uint64_t acceptable;
    bool native;
  };
  const std::vector<Case> cases = {
      {R"({"type":"hello","payload":{"deviceOSReleaseVersion":3.0}})", 3.0, 4'000'000'000, false},
      {R"({"type":"hello","payload":{"deviceOSReleaseVersion":4.0}})", 4.0, 2'000'000'000, true},
      {R"({"type":"hello","payload":{"deviceOSReleaseVersion":3.4}})", 3.4, 4'000'000'000, false},
      {R"({"type":"hello","payload":{}})", 0, 2'000'000'000, true},
      {R"({"type":"hello"})", 0, 2'000'000'000, true},
  };
  for (const auto& c : cases) {
    auto device = LGFixture::make("tv-h", true);
    device->webSocketDidReceiveMessage(c.frame);
    EXPECT_EQ(device->deviceOSReleaseVersion, c.version) << c.frame;
    EXPECT_EQ(device->acceptableDelay, c.acceptable) << c.frame;
    EXPECT_EQ(device->supportNativePlayer, c.native) << c.frame;
  }
  // Frames that are not JSON objects change nothing.
  auto device = LGFixture::make("tv-h", true);
  for (const char* frame : {"", "[]", "\"hello\"", "{\"type\":", "{\"type\":\"hello\",\"payload\":[1]}"})
    device->webSocketDidReceiveMessage(frame);
  EXPECT_EQ(device->deviceOSReleaseVersion, 0);
}

TEST(LGTVWSDevice, SupportListDecidesWhichReleasesMayUseTheReceiverApp) {
  LGFixture fixture;
  EXPECT_TRUE(fixture.finder->isVersionAvailableForNativeApp(1.0));
  fixture.finder->setSupportList(Array{Value(3.5), Value(4.0)});
  const std::vector<std::pair<double, bool>> cases = {{3.4, false}, {3.5, true}, {3.9, true}, {4.0, true},
                                                      {4.2, true},  {4.5, false}, {1.0, false}};
  for (const auto& [version, supported] : cases)
    EXPECT_EQ(fixture.finder->isVersionAvailableForNativeApp(version), supported) << version;
  fixture.finder->setSupportList(Array{});
  EXPECT_FALSE(fixture.finder->isVersionAvailableForNativeApp(4.0));
}

// The support list is fetched from its host over HTTPS; an error answer, an
// oversized one or one that is not JSON leaves the list as it was (absent:
// every release is supported). Without a host nothing is asked for.
TEST(LGTVWSFinder, TheSupportListIsDownloadedFromItsHost) {
  struct Case {
    int status;
    std::string body;
    bool taken;
  };
  const std::vector<Case> cases = {
      {200, R"([3.5, "4.0"])", true},
      {404, "[3.5]", false},
      {200, "[" + std::string(LGTVWSFinder::kMaxSupportListBytes, ' ') + "3.5]", false},
      {200, "[3.5", false},
  };
  for (const auto& c : cases) {
    LGFixture fixture;
    test::HttpRecorder files({.tls = true, .status = c.status, .body = c.body});
    ASSERT_TRUE(files.running()) << files.error();
    UserDefaults::standard().set(CRVNSettings::kLGSupportListHostKey, files.baseUrl());
    UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, files.caFile());
    fixture.loop.runUntilIdle();
    fixture.finder->downloadLGNativeAppSupportFile();
    // The answer is taken on the main queue.
    for (int i = 0; i < 2000 && fixture.loop.queue().pendingCount() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fixture.loop.runUntilIdle();
    const auto requests = files.requests();
    ASSERT_EQ(requests.size(), 1u) << c.status;
    EXPECT_EQ(requests[0].path, "/lgNativeAppSupportList_MAC.json");
    EXPECT_EQ(fixture.finder->isVersionAvailableForNativeApp(1.0), !c.taken) << c.body.substr(0, 20);
    EXPECT_TRUE(fixture.finder->isVersionAvailableForNativeApp(4.2)) << c.body.substr(0, 20);
  }
  LGFixture fixture;
  test::HttpRecorder files;
  ASSERT_TRUE(files.running()) << files.error();
  UserDefaults::standard().remove(CRVNSettings::kLGSupportListHostKey);
  UserDefaults::standard().remove(CRVNSettings::kTrustedCAFileKey);
  fixture.finder->downloadLGNativeAppSupportFile();
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(files.requests().empty());
  EXPECT_TRUE(fixture.finder->isVersionAvailableForNativeApp(1.0));
}

TEST(LGTVWSDevice, TheFaceFollowsActivationPlaybackURLAndOrigin) {
  LGFixture fixture;
  auto lan = LGFixture::make("svc-1", false);
  EXPECT_EQ(lan->mrType(), CRVNRendererType::DLNA);
  EXPECT_FALSE(lan->uuid());
  EXPECT_EQ(lan->alias().value_or(""), "LGDLNATV");
  lan->setDLNAuuid(std::string("dlna-1"));
  EXPECT_EQ(lan->uuid().value_or(""), "dlna-1");
  lan->setIsActiveLGTVWSDevice(true);
  fixture.loop.runUntilIdle();
  EXPECT_EQ(lan->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(lan->uuid().value_or(""), "svc-1");
  EXPECT_EQ(lan->alias().value_or(""), "LGTVNative");
  EXPECT_TRUE(lan->matchesUUID("dlna-1"));
  EXPECT_TRUE(lan->matchesUUID("svc-1"));
  EXPECT_FALSE(lan->matchesUUID("other"));
  EXPECT_FALSE(lan->supportsNativePlayer());

  // A file (or the software-encoder mirroring) goes by DLNA while it is the URL played.
  fixture.current = lan;
  lan->setPlaybackURL(std::string("file:///home/user/movie.mp4"));
  fixture.loop.runUntilIdle();
  EXPECT_EQ(lan->mrType(), CRVNRendererType::DLNA);
  EXPECT_EQ(lan->alias().value_or(""), "LGDLNATV");
  EXPECT_EQ(fixture.unsets, 1);
  ASSERT_EQ(fixture.added.size(), 1u);
  lan->setPlaybackURL(std::nullopt);
  fixture.loop.runUntilIdle();
  EXPECT_EQ(lan->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(fixture.added.size(), 2u);
  lan->setPlaybackURL(std::string("http://10.0.0.5:8080/mirror.ts"));
  lan->setPlaybackURL(std::string("http://10.0.0.5:8080/mirror2.ts"));
  fixture.loop.runUntilIdle();
  EXPECT_EQ(fixture.added.size(), 2u);
  EXPECT_TRUE(LGTVWSDevice::shouldForceDLNAwithURL(std::string("mirror://RizEvuzed?noHWEncoder=true")));
  EXPECT_FALSE(LGTVWSDevice::shouldForceDLNAwithURL(std::string("mirror://RizEvuzed")));
  EXPECT_FALSE(LGTVWSDevice::shouldForceDLNAwithURL(std::nullopt));
  // Another URL's text says nothing of the encoder.
  EXPECT_FALSE(LGTVWSDevice::shouldForceDLNAwithURL(std::string("http://h/noHWEncoder=true.mp4?token=0123")));

  auto relay = LGFixture::make("relay-1", true);
  EXPECT_EQ(relay->mrType(), CRVNRendererType::DLNA);
  EXPECT_EQ(relay->alias().value_or(""), "LGTVNative");
}

TEST(LGTVWSDevice, AnEarlierListTimerNeverCutsANewerRequestShort) {
  LGFixture fixture;
  // A relay device is registered but has no control socket: no reply comes.
  auto device = LGFixture::make("relay-1", true);
  std::vector<std::string> replies;
  device->fetchAPPListWithCompletion([&](std::optional<std::string> text) { replies.push_back(text.value_or("nil")); });
  fixture.loop.advance(std::chrono::seconds(2));
  device->fetchAPPListWithCompletion([&](std::optional<std::string> text) { replies.push_back(text.value_or("nil")); });
  fixture.loop.advance(std::chrono::milliseconds(2999));
  EXPECT_TRUE(replies.empty());
  fixture.loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(replies, (std::vector<std::string>{"App Check Timed Out", "App Check Timed Out"}));
  EXPECT_TRUE(device->getIsNativeAppInstallOnDeviceCheckedFlag());

  // A reply before the time-out ends every waiting request with its text, once.
  replies.clear();
  device->fetchAPPListWithCompletion([&](std::optional<std::string> text) { replies.push_back(text.value_or("nil")); });
  device->webSocketDidReceiveMessage(R"({"id":"3","type":"response","payload":{"apps":[]}})");
  fixture.loop.advance(std::chrono::seconds(5));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_NE(replies[0].find("\"apps\""), std::string::npos);
}

TEST(LGTVWSDevice, TheInstalledCheckComparesTheIdExactly) {
  LGFixture fixture;
  auto device = LGFixture::make("relay-1", true);
  device->installationState = 2;
  std::optional<bool> installed;
  EXPECT_FALSE(device->isAppInstalledInDevice([&](bool value) { installed = value; }));
  device->webSocketDidReceiveMessage(R"({"id":"3","type":"response","payload":{"apps":[{"id":"COM.CORVANETV.RECEIVER"}]}})");
  ASSERT_TRUE(installed);
  EXPECT_FALSE(*installed);
  EXPECT_EQ(device->installationState, 1);
  EXPECT_FALSE(device->isAppInstalledInDevice(nullptr));

  device->installationState = 2;
  installed.reset();
  device->isAppInstalledInDevice([&](bool value) { installed = value; });
  device->webSocketDidReceiveMessage(R"({"id":"3","type":"response","payload":{"apps":[{"id":"com.corvanetv.receiver"}]}})");
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(installed.value_or(false));
  EXPECT_TRUE(device->isActiveLGTVWSDevice);
  ASSERT_EQ(fixture.added.size(), 1u);
  EXPECT_EQ(fixture.added[0], device);
}

TEST(LGTVWSFinder, AWebOSSightingReplacesTheDLNARendererOfTheSameTelevision) {
  LGFixture fixture;
  auto renderer = std::make_shared<CRVNRendererDevice>(std::string("TV"), std::string("OLED"), std::string("55"),
                                                       std::string("http://127.0.0.24:1/d.xml"),
                                                       std::string("dlna-uuid"), std::nullopt);
  renderer->setHost(std::string("127.0.0.24"));
  renderer->setModelDescription(std::string("LG TV"));
  fixture.dlna.push_back(renderer);
  WebOSFoundService service;
  service.uuid = "svc-1";
  service.address = "127.0.0.24";
  service.serviceId = "webOS TV";
  fixture.finder->didFindWebOSService(service);
  fixture.loop.runUntilIdle();
  ASSERT_EQ(fixture.finder->devices().size(), 1u);
  EXPECT_EQ(fixture.removed, std::vector<std::string>{"dlna-uuid"});
  ASSERT_EQ(fixture.added.size(), 1u);
  auto lg = std::dynamic_pointer_cast<LGTVWSDevice>(fixture.added[0]);
  ASSERT_TRUE(lg);
  EXPECT_EQ(lg->uuid().value_or(""), "dlna-uuid");
  EXPECT_EQ(lg->modelDescription().value_or(""), "LG TV");

  // A second sighting changes nothing; the byebye takes it out of both lists.
  fixture.finder->didFindWebOSService(service);
  fixture.loop.runUntilIdle();
  EXPECT_EQ(fixture.finder->devices().size(), 1u);
  EXPECT_EQ(fixture.added.size(), 1u);
  fixture.finder->didLoseWebOSService(service);
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(fixture.finder->devices().empty());
  EXPECT_EQ(fixture.removed, (std::vector<std::string>{"dlna-uuid", "dlna-uuid"}));
}

TEST(LGTVWSFinder, SightingFirstThenTheRendererIsSubstitutedAndNoDeviceWithoutIdentityIsListed) {
  LGFixture fixture;
  WebOSFoundService service;
  service.uuid = "svc-1";
  service.address = "127.0.0.24";
  service.serviceId = "webOS TV";
  fixture.finder->didFindWebOSService(service);
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(fixture.added.empty());
  auto lg = fixture.finder->deviceWithHost("127.0.0.24");
  ASSERT_TRUE(lg);
  // Without the renderer's uuid or activation it has no identity: not listed.
  fixture.finder->addToRegistry(lg);
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(fixture.added.empty());

  auto nameless = std::make_shared<CRVNRendererDevice>();
  nameless->setHost(std::string("127.0.0.24"));
  EXPECT_EQ(fixture.finder->FindNativePlayerOnDevice(nameless), nameless);
  auto renderer = std::make_shared<CRVNRendererDevice>(std::string("TV"), std::nullopt, std::nullopt, std::nullopt,
                                                       std::string("dlna-uuid"), std::nullopt);
  renderer->setHost(std::string("127.0.0.24"));
  EXPECT_EQ(fixture.finder->FindNativePlayerOnDevice(renderer), lg);
  EXPECT_EQ(lg->getDLNAUUID().value_or(""), "dlna-uuid");
  auto other = std::make_shared<CRVNRendererDevice>();
  other->setHost(std::string("127.0.0.99"));
  EXPECT_EQ(fixture.finder->FindNativePlayerOnDevice(other), other);
}

TEST(LGTVWSFinder, ActivationWhileTheTelevisionRendersByDLNAWaitsForTheStop) {
  LGFixture fixture;
  auto lg = LGFixture::make("svc-1", true);
  auto renderer = std::make_shared<CRVNRendererDevice>();
  renderer->setHost(std::string("127.0.0.24"));
  fixture.finder->initStarted(renderer);
  fixture.finder->LGTVWSDeviceDidBecomeActive(lg);
  fixture.loop.runUntilIdle();
  EXPECT_TRUE(fixture.added.empty());
  auto elsewhere = LGFixture::make("svc-2", true, "127.0.0.25");
  fixture.finder->LGTVWSDeviceDidBecomeActive(elsewhere);
  fixture.loop.runUntilIdle();
  ASSERT_EQ(fixture.added.size(), 1u);
  fixture.finder->playStopped(renderer);
  fixture.loop.runUntilIdle();
  ASSERT_EQ(fixture.added.size(), 2u);
  EXPECT_EQ(fixture.added[1], lg);
}

// The relay link of a relay-announced television, recording what it is given.
class RecordingRelay final : public RAZDeviceDelegate {
 public:
  void sendMesageDict(const Dict& message) override { sent.push_back(message); }
  size_t connectRequests() const {
    size_t count = 0;
    for (const auto& message : sent)
      if (Value(message)["contenttype"].stringOr("") == RelayContentType::CONNECTSOCKET) ++count;
    return count;
  }
  std::vector<Dict> sent;
};

TEST(LGTVWSFinder, ARelayTelevisionIsMadeOnceAndItsConnectRequestWaitsBoundedlyForTheServer) {
  // No local network: the websocket server has no address and does not start.
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  LGFixture fixture;
  auto relay = std::make_shared<RecordingRelay>();
  auto player = RAZDevice::initWithRemoteID("player-9", "session-9", relay);
  player->setHost(std::string("10.77.0.9"));
  player->setUuid(std::string("relay-9"));
  player->setFriendlyName(std::string("Den TV"));
  player->setManufacturer(std::string("LG"));
  fixture.finder->addDeviceFromRAZ(player);
  fixture.finder->addDeviceFromRAZ(player);
  fixture.loop.runUntilIdle();
  ASSERT_FALSE(WSServer::sharedInstance()->started());
  const auto devices = fixture.finder->devices();
  ASSERT_EQ(devices.size(), 1u);
  const auto& device = devices.front();
  EXPECT_TRUE(device->razDevice());
  EXPECT_EQ(device->host(), "10.77.0.9");
  EXPECT_EQ(device->serviceUuid(), "relay-9");
  EXPECT_EQ(device->friendlyName(), "Den TVlocal");
  EXPECT_EQ(device->alias(), "LGTVNative");
  // Not listed before its application reports.
  EXPECT_TRUE(fixture.added.empty());
  EXPECT_EQ(device->connectRequestWaits(), 1);
  for (int i = 0; i < 10; ++i) fixture.loop.advance(LGTVWSDevice::kConnectRequestRetryDelay);
  EXPECT_EQ(device->connectRequestWaits(), 11);
  for (int i = 0; i < 2 * LGTVWSDevice::kMaxConnectRequestRetries; ++i)
    fixture.loop.advance(LGTVWSDevice::kConnectRequestRetryDelay);
  EXPECT_EQ(device->connectRequestWaits(), LGTVWSDevice::kMaxConnectRequestRetries);
  EXPECT_EQ(relay->connectRequests(), 0u);
}

TEST(LGTVWSDevice, TheInstallationPollIsBounded) {
  LGFixture fixture;
  // No reply ever comes to a relay device's list request.
  auto device = LGFixture::make("relay-1", true);
  device->pollToCheckAppInstallationStatus();
  const auto cycle = LGTVWSDevice::kAppListTimeout + LGTVWSDevice::kInstallationPollInterval;
  for (int i = 0; i < LGTVWSDevice::kMaxInstallationPolls - 2; ++i) fixture.loop.advance(cycle);
  EXPECT_GT(fixture.loop.clock().pendingCount(), 0u);
  for (int i = 0; i < 10; ++i) fixture.loop.advance(cycle);
  EXPECT_EQ(fixture.loop.clock().pendingCount(), 0u);
  EXPECT_EQ(device->installationState, 1);
}

TEST(LGTVWSDevice, ClosingOnAnUnreachableTelevisionGivesUp) {
  LGFixture fixture;
  auto device = LGFixture::make("tv-unreachable", false, "127.0.0.26");
  std::optional<bool> closed;
  bool asked = false;
  for (int i = 0; i < 5000 && !closed; ++i) {
    fixture.loop.runUntilIdle();
    if (!device->socketOpening && !asked) {
      asked = true;
      device->closeAppWithCompletion([&](bool ok) { closed = ok; });
    }
    if (asked && !device->socketOpening) fixture.loop.advance(LGTVWSDevice::kMaxReconnectDelay);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(closed);
  EXPECT_FALSE(*closed);
}

}  // namespace
}  // namespace crvn

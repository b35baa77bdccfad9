#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "corvanetvsdk/tvapps/LGTVWSDevice.h"
#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/secrets/SecretStore.h"
#include "platform/values/Json.h"
#include "tests/support/WebOSTVPeer.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

using test::WebOSTVPeer;

constexpr char kAppId[] = "com.corvanetv.receiver";

// A main queue of its own thread, a private home without a keyring, and an
// empty LG registry; the previous main queue comes back after.
class LGPairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = WebOSTVPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    previous_ = mainQueuePtr();
    setMainQueue(SerialQueue::create("test-main"));
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    UserDefaults::resetForTesting();
    LGTVWSDevice::setLGNativeID(kAppId);
    LGTVWSFinder::onlyInstance()->resetForTesting();
    // Tests run in parallel: each stand-in listens on an address of its own.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::vector<std::string> names = {
        "PinPairingStoresTheKeyPrivatelyAndTheNextConnectionNeedsNoPin",
        "WrongPinIsReportedAndThePinGoesOutAsOneJsonString",
        "TheTelevisionClosingTheChannelEndsTheRegistration",
        "AnotherCertificateAfterPairingIsRefused",
        "TheReceiverApplicationIsLaunchedAndClosedOverTheChannel",
        "AMissingReceiverApplicationOpensItsStorePage"};
    const auto index = std::find(names.begin(), names.end(), name) - names.begin();
    kTVAddress = "127.0.0." + std::to_string(40 + index);
  }
  void TearDown() override {
    if (!previous_) return;
    mainQueue().sync([this] { devices_.clear(); });
    LGTVWSFinder::onlyInstance()->resetForTesting();
    setMainQueue(previous_);
  }

  std::shared_ptr<LGTVWSDevice> makeDevice(const std::string& uuid = "tv-1") {
    std::shared_ptr<LGTVWSDevice> device;
    mainQueue().sync([&] {
      device = LGTVWSDevice::initWithDictionary(Dict{{"serviceId", Value("webOS TV")},
                                                     {"address", Value(kTVAddress)},
                                                     {"friendlyName", Value("Living room")},
                                                     {"UUID", Value(uuid)},
                                                     {"RAZ", Value("false")}},
                                                nullptr);
      devices_.push_back(device);
    });
    return device;
  }

  // Reads the device on its queue until the condition holds (bounded).
  bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
      bool done = false;
      mainQueue().sync([&] { done = condition(); });
      if (done) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static bool isEvent(const Value& event, const char* name) { return event["event"].stringOr("") == name; }

  test::TempHome home_;
  std::string kTVAddress;
  std::shared_ptr<DispatchQueue> previous_;
  std::vector<std::shared_ptr<LGTVWSDevice>> devices_;
};

TEST_F(LGPairingTest, PinPairingStoresTheKeyPrivatelyAndTheNextConnectionNeedsNoPin) {
  WebOSTVPeer tv({.host = kTVAddress, .apps = {"com.webos.app.browser", kAppId}});
  ASSERT_TRUE(tv.ready());
  auto device = makeDevice();
  ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));

  std::vector<bool> connectResults;
  std::optional<std::string> listText;
  mainQueue().sync([&] {
    device->connectApp([&](bool success) { connectResults.push_back(success); });
    // Waits for the registration in progress.
    device->fetchAPPListWithCompletion([&](std::optional<std::string> text) { listText = text.value_or("nil"); });
    device->connectApp([&](bool) { ADD_FAILURE() << "a second registration started"; });
  });
  auto registered = tv.waitFor([](const Value& e) { return isEvent(e, "register"); });
  ASSERT_TRUE(registered);
  EXPECT_FALSE((*registered)["withKey"].boolOr(true));
  EXPECT_EQ((*registered)["manifest"]["permissions"].asArray()->size(), 19u);
  EXPECT_TRUE(device->isConnecting());

  mainQueue().sync([&] { device->sendPin("1234", nullptr); });
  ASSERT_TRUE(waitUntil([&] { return device->connected && device->installationState == 0; }));
  mainQueue().sync([&] {
    EXPECT_EQ(connectResults, std::vector<bool>{true});
    ASSERT_TRUE(listText);
    EXPECT_NE(listText->find(kAppId), std::string::npos);
    EXPECT_EQ(device->connectionPermissionState(), PermissionState::ConnectionGranted);
    EXPECT_EQ(device->conectionState, 0);
    EXPECT_TRUE(device->isActiveLGTVWSDevice);
    EXPECT_EQ(device->deviceOSReleaseVersion, 4.0);
  });
  EXPECT_EQ(tv.eventCount("register"), 1u);

  // The key is in the private file, not in the user defaults.
  const std::filesystem::path file = SecretStore::fallbackFilePath();
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto key = SecretStore::lookup("key_for_tv-1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  EXPECT_FALSE(UserDefaults::standard().stringValue("key_for_tv-1"));

  // A second device of the same television registers with the key at once.
  auto again = makeDevice();
  auto withKey = tv.waitFor([](const Value& e) { return isEvent(e, "register") && e["withKey"].boolOr(false); });
  ASSERT_TRUE(withKey);
  EXPECT_TRUE(waitUntil([&] { return again->connected && again->installationState == 0; }));
  EXPECT_EQ(tv.eventCount("setPin"), 1u);
}

TEST_F(LGPairingTest, WrongPinIsReportedAndThePinGoesOutAsOneJsonString) {
  WebOSTVPeer tv({.host = kTVAddress, .pin = "12\"},\"x\":\"34"});
  ASSERT_TRUE(tv.ready());
  auto device = makeDevice();
  ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));
  mainQueue().sync([&] { device->connectApp(nullptr); });
  ASSERT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register"); }));

  mainQueue().sync([&] { device->sendPin("0000", nullptr); });
  ASSERT_TRUE(waitUntil([&] { return device->connectionPermissionState() == PermissionState::WrongPin; }));
  mainQueue().sync([&] {
    EXPECT_EQ(device->conectionState, 1);
    EXPECT_FALSE(device->connected);
  });

  mainQueue().sync([&] { device->sendPin("12\"},\"x\":\"34", nullptr); });
  auto pin = tv.waitFor([](const Value& e) { return isEvent(e, "setPin") && e["pin"].stringOr("") != "0000"; });
  ASSERT_TRUE(pin);
  EXPECT_EQ((*pin)["pin"].stringOr(""), "12\"},\"x\":\"34");
  EXPECT_TRUE(waitUntil([&] { return device->connected; }));
}

TEST_F(LGPairingTest, TheTelevisionClosingTheChannelEndsTheRegistration) {
  WebOSTVPeer tv({.host = kTVAddress});
  ASSERT_TRUE(tv.ready());
  auto device = makeDevice();
  ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));
  mainQueue().sync([&] { device->connectApp(nullptr); });
  ASSERT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register"); }));
  mainQueue().sync([&] { device->sendPin("1234", nullptr); });
  ASSERT_TRUE(waitUntil([&] { return device->connected; }));

  tv.command(Dict{{"command", Value("drop")}});
  EXPECT_TRUE(waitUntil([&] { return !device->socketOpened && !device->connected && !device->connecting; }));
}

TEST_F(LGPairingTest, AnotherCertificateAfterPairingIsRefused) {
  test::TempDir certs;
  const auto cert = (certs.path() / "cert.pem").string(), key = (certs.path() / "key.pem").string();
  ASSERT_TRUE(WebOSTVPeer::makeCertificate(cert, key));
  {
    WebOSTVPeer tv({.host = kTVAddress, .cert = cert, .key = key});
    ASSERT_TRUE(tv.ready());
    auto device = makeDevice();
    ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));
    mainQueue().sync([&] { device->connectApp(nullptr); });
    ASSERT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register"); }));
    mainQueue().sync([&] { device->sendPin("1234", nullptr); });
    ASSERT_TRUE(waitUntil([&] { return device->connected; }));
    mainQueue().sync([&] { devices_.clear(); });
  }
  ASSERT_TRUE(UserDefaults::standard().stringValue("certificate_for_tv-1"));

  // The same certificate again: accepted, and the key is offered.
  {
    WebOSTVPeer tv({.host = kTVAddress, .cert = cert, .key = key});
    ASSERT_TRUE(tv.ready());
    auto device = makeDevice();
    EXPECT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register") && e["withKey"].boolOr(false); }));
    mainQueue().sync([&] { EXPECT_TRUE(device->socketOpened); });
    mainQueue().sync([&] { devices_.clear(); });
  }

  // A stand-in with a new certificate at the same address gets no frame.
  WebOSTVPeer impostor({.host = kTVAddress});
  ASSERT_TRUE(impostor.ready());
  auto device = makeDevice();
  EXPECT_FALSE(impostor.waitFor([](const Value& e) { return isEvent(e, "connect"); }, std::chrono::seconds(3)));
  mainQueue().sync([&] { EXPECT_FALSE(device->socketOpened); });
  EXPECT_EQ(impostor.eventCount("register"), 0u);
}

TEST_F(LGPairingTest, TheReceiverApplicationIsLaunchedAndClosedOverTheChannel) {
  WebOSTVPeer tv({.host = kTVAddress, .apps = {kAppId}});
  ASSERT_TRUE(tv.ready());
  auto device = makeDevice();
  ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));
  mainQueue().sync([&] { device->connectApp(nullptr); });
  ASSERT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register"); }));
  mainQueue().sync([&] { device->sendPin("1234", nullptr); });
  ASSERT_TRUE(waitUntil([&] { return device->installationState == 0; }));

  std::optional<bool> launched, closed;
  mainQueue().sync([&] {
    device->launchAppWithCompletion([&](bool ok) { launched = ok; },
                                    Dict{{"ip", Value("10.0.0.5")}, {"port", Value("9001")}, {"tvIp", Value(kTVAddress)}});
  });
  auto launch = tv.waitFor([](const Value& e) { return isEvent(e, "launch"); });
  ASSERT_TRUE(launch);
  EXPECT_EQ((*launch)["payload"]["id"].stringOr(""), kAppId);
  EXPECT_EQ((*launch)["payload"]["params"]["port"].stringOr(""), "9001");
  ASSERT_TRUE(waitUntil([&] { return launched.has_value(); }));
  mainQueue().sync([&] {
    EXPECT_TRUE(*launched);
    EXPECT_TRUE(device->isReceiverAppLaunched());
    EXPECT_EQ(device->curLaunchSessionId.value_or(""), "session-1");
    device->closeAppWithCompletion([&](bool ok) { closed = ok; });
    EXPECT_FALSE(device->isReceiverAppLaunched());
  });
  auto close = tv.waitFor([](const Value& e) { return isEvent(e, "close"); });
  ASSERT_TRUE(close);
  EXPECT_EQ((*close)["payload"]["id"].stringOr(""), kAppId);
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);

  // Not installed: no launch frame, and the completion hears NO.
  std::optional<bool> refused;
  mainQueue().sync([&] {
    device->installationState = 1;
    device->launchAppWithCompletion([&](bool ok) { refused = ok; }, Dict{});
    EXPECT_EQ(refused, std::optional<bool>(false));
  });
  EXPECT_EQ(tv.eventCount("launch"), 1u);
}

TEST_F(LGPairingTest, AMissingReceiverApplicationOpensItsStorePage) {
  WebOSTVPeer tv({.host = kTVAddress, .apps = {"com.webos.app.browser"}});
  ASSERT_TRUE(tv.ready());
  auto device = makeDevice();
  ASSERT_TRUE(waitUntil([&] { return device->socketOpened; }));
  mainQueue().sync([&] { device->launchAppStoreIfNotInstalled(); });
  ASSERT_TRUE(tv.waitFor([](const Value& e) { return isEvent(e, "register"); }));
  mainQueue().sync([&] { device->sendPin("1234", nullptr); });
  auto store = tv.waitFor([](const Value& e) { return isEvent(e, "launch"); });
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)["payload"]["id"].stringOr(""), "com.webos.app.discovery");
  EXPECT_EQ((*store)["payload"]["params"]["query"].stringOr(""), std::string("category/GAME_APPS/") + kAppId);
  mainQueue().sync([&] { EXPECT_EQ(device->installationState, 1); });
}

}  // namespace
}  // namespace crvn

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNCommon/CRVNStreamToken.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/secrets/SecretStore.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/WebOSTVPeer.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTVUUID = "webos-0001-test";
constexpr const char* kAppId = "com.corvanetv.receiver";
constexpr const char* kClientKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The host of the mirroring: it hands the streaming server one CMAF
// fragment for every pull of "/spiegel".
class CMAFHost final : public CorvaneTVDelegate {
 public:
  static Data fragment() {
    Data bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
  }
  bool respondsTo(CorvaneTVDelegateMember member) const override {
    return member == CorvaneTVDelegateMember::readCMAFFragmentsOfMaxLength;
  }
  void readCMAFFragmentsOfMaxLength(uint64_t /*maxLength*/, CMAFCompletion completion) override {
    completion(fragment(), 0, 1'000'000'000, 1, 4);
  }
};

std::string unmaskedHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const auto byte = uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16) ^ CRVNSettings::CMAFFrameMask);
    out.push_back(char(byte));
  }
  return out;
}

}  // namespace

// The whole road of mirroring to an LG television: the stand-in is found by
// the webOS search, registers with the key it knows, shows the receiver
// application installed and is listed as a receiver-app device; mirroring
// closes and launches the application, which connects back to the websocket
// server, gets LOAD of the CMAF stream and PLAY, fetches the stream and
// reports playing; a stop sends STOP and closes the application.
TEST(LGFacadeTest, MirroringToAnLGTelevisionThroughTheFacade) {
  if (!test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  if (auto reason = test::WebOSTVPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  std::string why;
  auto lan = test::PeerNamespace::create("lg", &why);
  if (!lan) GTEST_SKIP() << why;
  test::TempHome home;
  test::TempDir media;
  test::FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Paired before: the television knows the key and the keyring holds it.
  ASSERT_TRUE(SecretStore::store(std::string("key_for_") + kTVUUID, kClientKey));
  test::WebOSTVPeer tv({.host = test::PeerNamespace::kPeerAddress,
                        .apps = {"com.webos.app.browser", kAppId},
                        .keys = {kClientKey},
                        .uuid = kTVUUID,
                        .netns = lan->name()});
  ASSERT_TRUE(tv.ready());

  CMAFHost host;
  CRVNDeviceLayerWiring::install(media.path());
  auto features = std::make_unique<test::SwitchableFeatures>();
  features->lg = true;
  features->lgNativeID = kAppId;
  CorvaneTV::startWithDelegate(&host, std::move(features));
  auto& facade = CorvaneTV_DevicesAndMedia::sharedInstance();
  auto runUntil = [&](const std::function<bool()>& condition, std::chrono::seconds limit) {
    return test::runInRealTimeUntil(loop, condition, limit);
  };
  auto seen = [&](const std::string& event) { return tv.eventCount(event) > 0; };
  auto instructed = [&](const std::string& instruction) {
    for (const Value& event : tv.events("instruction"))
      if (event["message"]["instruction"].stringOr("") == instruction) return true;
    return false;
  };

  CorvaneTV_DevicesAndMedia::Device device;
  ASSERT_TRUE(runUntil(
      [&] {
        device = CorvaneTV_DevicesAndMedia::rendererByUUID(kTVUUID);
        return device && device->alias() == "LGTVNative";
      },
      30s))
      << "searched: " << tv.eventCount("search") << ", registered: " << tv.eventCount("register")
      << ", lists: " << tv.eventCount("listApps");
  EXPECT_EQ(device->mrType(), CRVNRendererType::NativeApp);
  EXPECT_EQ(device->host(), test::PeerNamespace::kPeerAddress);
  EXPECT_EQ(device->friendlyName(), "Test webOS TV");
  ASSERT_FALSE(tv.events("register").empty());
  EXPECT_TRUE(tv.events("register").front()["withKey"].boolOr(false));
  EXPECT_EQ(tv.eventCount("setPin"), 0u);

  CorvaneTV_DevicesAndMedia::playMediaFromExtension("mirror://RizEvuzed", device, false);
  ASSERT_TRUE(runUntil([&] { return seen("launch"); }, 30s));
  const Value launch = tv.events("launch").front();
  EXPECT_EQ(launch["payload"]["id"].stringOr(""), kAppId);
  EXPECT_EQ(launch["payload"]["params"]["ip"].stringOr(""), test::PeerNamespace::kLocalAddress);
  EXPECT_EQ(launch["payload"]["params"]["port"].stringOr(""), "9001");
  EXPECT_EQ(launch["payload"]["params"]["tvIp"].stringOr(""), test::PeerNamespace::kPeerAddress);
  ASSERT_TRUE(runUntil([&] { return seen("receiverConnected"); }, 30s));

  ASSERT_TRUE(runUntil([&] { return seen("fetched"); }, 30s)) << tv.eventCount("instruction");
  Value load;
  for (const Value& event : tv.events("instruction"))
    if (event["message"]["instruction"].stringOr("") == "LOAD") load = event["message"];
  EXPECT_EQ(load["type"].stringOr(""), "video/mp4");
  const std::string url = load["url"].stringOr("");
  EXPECT_EQ(url.rfind(std::string("http://") + test::PeerNamespace::kLocalAddress + ":", 0), 0u) << url;
  const std::string tail = "/spiegel?token=" + CRVNStreamToken::screenToken();
  EXPECT_EQ(url.substr(url.size() - std::min(url.size(), tail.size())), tail) << url;
  // What it fetched: one masked frame of the host's fragment.
  const Value fetched = tv.events("fetched").front();
  EXPECT_EQ(fetched["status"].intOr(0), 200);
  EXPECT_EQ(fetched["bytes"].intOr(0), int64_t(40 + CMAFHost::fragment().size()));
  const std::string head = unmaskedHex(fetched["head"].stringOr(""));
  ASSERT_GE(head.size(), 48u);
  EXPECT_EQ(head.substr(0, 4), "CORV");
  EXPECT_EQ(uint8_t(head[4]) | (uint8_t(head[5]) << 8), int(CMAFHost::fragment().size()));
  const Data sent = CMAFHost::fragment();
  EXPECT_EQ(Data(head.begin() + 40, head.begin() + 48), Data(sent.begin(), sent.begin() + 8));

  ASSERT_TRUE(runUntil([&] { return instructed("PLAY"); }, 30s));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Playing; }, 20s));

  CorvaneTV_DevicesAndMedia::stopMediaOnDevice(device);
  EXPECT_TRUE(runUntil([&] { return instructed("STOP"); }, 20s));
  EXPECT_TRUE(runUntil([&] { return seen("close") && tv.eventCount("close") >= 2; }, 20s))
      << "closes: " << tv.eventCount("close");
  EXPECT_TRUE(runUntil([&] { return seen("receiverClosed"); }, 20s));
  EXPECT_TRUE(runUntil([&] { return facade.transportState() == CRVNDeviceTransportState::Stopped; }, 20s));
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

// An LG television the relay announces, as the device layer runs it: the
// relay client hands it to the LG registry, which tells its receiver
// application through the relay where the websocket server listens; once the
// application reports from the television's address it is listed as a
// receiver-app device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "app/engine/Features.h"
#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/facade/CRVNDeviceLayerWiring.h"
#include "corvanetvsdk/facade/CRVNRendererMembership.h"
#include "corvanetvsdk/facade/CRVNServiceManager.h"
#include "corvanetvsdk/facade/CorvaneTV.h"
#include "corvanetvsdk/facade/CorvaneTVPrivate.h"
#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/RelayServicePeer.h"
#include "tests/support/WebOSTVPeer.h"

namespace crvn::test {
namespace {

std::shared_ptr<CRVNRendererDevice> listed(const std::string& uuid) {
  for (const auto& device : CRVNServiceManager::defaultManager().mediaControllerWrapper()->rendererDevices())
    if (device->uuid() == uuid) return device;
  return nullptr;
}

TEST(LGRelayTest, ARelayAnnouncedLGTelevisionConnectsBackAndIsListedAsAReceiverAppDevice) {
  if (auto reason = RelayServicePeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  std::string why;
  auto lan = PeerNamespace::create("lr", &why);
  if (!lan) GTEST_SKIP() << why;
  CallLog log;
  AlertHost host{log};
  TempHome home;
  TempDir media;
  FakeMainLoop loop;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  // The television's receiver application; it connects only when told to.
  WebOSTVPeer tv({.host = PeerNamespace::kPeerAddress, .netns = lan->name()});
  ASSERT_TRUE(tv.ready());
  RelayServicePeer relay(Dict{{"friendlyName", "Relay LG"},
                              {"manufacturer", "LG"},
                              {"modelName", "OLED55"},
                              {"uuid", "relay-lg"},
                              {"host", PeerNamespace::kPeerAddress}});
  ASSERT_TRUE(relay.ready());
  UserDefaults::standard().set(CRVNSettings::kRelayServiceHostKey, relay.hostAndPort());
  UserDefaults::standard().set(CRVNSettings::kTrustedCAFileKey, relay.caFile());
  CRVNDeviceLayerWiring::install(media.path());
  // The application's own feature record: the LG search is off, the relay on.
  CorvaneTV::startWithDelegate(&host, std::make_unique<Features>());
  CorvaneTV_DevicesAndMedia::sharedInstance();
  auto runUntil = [&](const std::function<bool()>& condition) {
    return runInRealTimeUntil(loop, condition, std::chrono::seconds(30));
  };
  // The television's DLNA face is known on the local network: a relay host is kept only then.
  auto members = std::dynamic_pointer_cast<CRVNRendererMembership>(
      CRVNServiceManager::defaultManager().mediaControllerWrapper());
  ASSERT_TRUE(members);
  auto dlna = std::make_shared<FamilyDevice>(log, "uuid:lg-dlna", CRVNRendererType::DLNA, "LGDLNATV",
                                             PeerNamespace::kPeerAddress, "Living room TV");
  dlna->setManufacturer("LG Electronics");
  members->addMediaRenderer(dlna, CRVNDeviceRoad::controlPoint);
  ASSERT_TRUE(runUntil([] { return listed("uuid:lg-dlna") != nullptr; }));

  CorvaneTV::connectToRAZSession("session-lg");
  // The relay client hands its players to the registry on the main queue: it runs meanwhile.
  std::optional<Value> request;
  ASSERT_TRUE(runUntil([&] {
    for (const Value& event : relay.events("send"))
      if (event["contenttype"].stringOr("") == "CONNECTSOCKET") request = event;
    return request.has_value();
  }));
  auto target = parseJson((*request)["content"].stringOr(""));
  ASSERT_TRUE(target && target->asDict()) << (*request)["content"].stringOr("");
  EXPECT_EQ((*target)["ip"].stringOr(""), PeerNamespace::kLocalAddress);
  EXPECT_EQ((*target)["port"].stringOr(""), "9001");
  EXPECT_EQ((*target)["extension"].boolOr(true), false);

  // The relay delivers it; the application connects back from the television.
  tv.command(Value(Dict{{"command", "connect"}, {"ip", (*target)["ip"]}, {"port", (*target)["port"]}}));
  ASSERT_TRUE(runUntil([&] { return tv.eventCount("receiverConnected") > 0; }));
  std::shared_ptr<CRVNRendererDevice> device;
  ASSERT_TRUE(runUntil([&] {
    device = listed("relay-lg");
    return device && device->alias() == "LGTVNative" && device->mrType() == CRVNRendererType::NativeApp;
  }));
  EXPECT_EQ(device->host(), PeerNamespace::kPeerAddress);
  EXPECT_EQ(device->friendlyName(), "Relay LGlocal");
  // One connect request for the one television.
  size_t requests = 0;
  for (const Value& event : relay.events("send"))
    if (event["contenttype"].stringOr("") == "CONNECTSOCKET") ++requests;
  EXPECT_EQ(requests, 1u);
  CorvaneTVPrivate::sharedInstance().terminateAllServices();
}

}  // namespace
}  // namespace crvn::test

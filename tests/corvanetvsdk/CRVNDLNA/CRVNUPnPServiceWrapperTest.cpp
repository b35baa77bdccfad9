#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/CRVNUPnPServiceWrapper.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/TempHome.h"
#include "tests/support/UPnPFakes.h"

using namespace crvn;
using namespace std::chrono_literals;

namespace {

class CRVNUPnPServiceWrapperTest : public ::testing::Test {
 protected:
  CRVNUPnPServiceWrapperTest() { UserDefaults::resetForTesting(); }
  ~CRVNUPnPServiceWrapperTest() override { UserDefaults::resetForTesting(); }

  // Waits (bounded) for the manager queue's work posted so far, then runs
  // what it handed to the control point's queue.
  void settle(CRVNUPnPServiceWrapper& wrapper) {
    wrapper.managerQueue()->sync([] {});
    loop.runUntilIdle();
  }
  std::vector<std::string> searchTargets() const {
    std::vector<std::string> targets;
    for (const auto& datagram : network.transport->sent)
      targets.push_back(SsdpPacket::parse(datagram)->header("ST").value());
    return targets;
  }

  test::TempHome home;
  test::FakeMainLoop loop;
  test::FakeUPnPNetwork network;
};

}  // namespace

TEST_F(CRVNUPnPServiceWrapperTest, StartDescribesRememberedLocalDevicesThenSearchesFourTimes) {
  test::FakeRendererDocuments known;
  known.serve(*network.http);
  UserDefaults::standard().set(
      KnownUPnPDevices,
      Dict{{known.uuid,
            Dict{{"Location", known.location()}, {"ModelName", "TestModel"}, {"FriendlyName", "Known"}}},
           {"elsewhere", Dict{{"Location", "http://192.0.2.7:1400/d.xml"}}},
           {"not-a-dict", Value(std::string("http://10.77.0.9/d.xml"))}});
  auto wrapper = CRVNUPnPServiceWrapper::createForTesting(network.environment());
  wrapper->start();
  settle(*wrapper);
  EXPECT_EQ(PLT_CtrlPoint::GetUserAgent(), "CorvaneTV");
  const auto requests = network.http->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].url, known.location());
  for (const auto& request : requests) EXPECT_EQ(request.url.find("192.0.2.7"), std::string::npos);
  EXPECT_EQ(searchTargets(),
            (std::vector<std::string>{"urn:schemas-upnp-org:device:MediaRenderer:1", "upnp:rootdevice",
                                      "roku:ecp", "urn:dial-multiscreen-org:device:dial:1"}));
  loop.advance(10min);
  EXPECT_EQ(network.transport->sent.size(), 4u);
  wrapper->searchForRenderers();
  loop.runUntilIdle();
  EXPECT_EQ(network.transport->sent.size(), 8u);
}

TEST_F(CRVNUPnPServiceWrapperTest, RememberedDevicesAreStoredOnChangeAndCapped) {
  auto wrapper = CRVNUPnPServiceWrapper::createForTesting(network.environment());
  wrapper->rememberUPnPDeviceWithUUID("", "http://10.77.0.2/d.xml", "M", "N");
  wrapper->rememberUPnPDeviceWithUUID("a", "http://10.77.0.2/old.xml", "M", "N");
  wrapper->rememberUPnPDeviceWithUUID("a", "http://10.77.0.2/d.xml", "", "N");
  settle(*wrapper);
  Value storedValue = UserDefaults::standard().object(KnownUPnPDevices);
  const Dict* stored = storedValue.asDict();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(*stored->find("a"), Value(Dict{{"Location", "http://10.77.0.2/d.xml"}, {"FriendlyName", "N"}}));

  for (size_t i = 0; i < CRVNUPnPServiceWrapper::kMaxRememberedDevices + 10; ++i)
    wrapper->rememberUPnPDeviceWithUUID("d" + std::to_string(i), "http://10.77.0.2/d.xml", "M", "N");
  settle(*wrapper);
  storedValue = UserDefaults::standard().object(KnownUPnPDevices);
  stored = storedValue.asDict();
  EXPECT_EQ(stored->size(), CRVNUPnPServiceWrapper::kMaxRememberedDevices);
  EXPECT_TRUE(stored->contains("d73"));
  EXPECT_FALSE(stored->contains("a"));
}

TEST_F(CRVNUPnPServiceWrapperTest, OneServicePerProcess) {
  auto first = CRVNUPnPServiceWrapper::create(network.environment());
  ASSERT_TRUE(first);
  EXPECT_FALSE(CRVNUPnPServiceWrapper::create(network.environment()));
  EXPECT_EQ(CRVNUPnPServiceWrapper::sharedUPnPServiceWrapper(), first);
}

TEST_F(CRVNUPnPServiceWrapperTest, PortScannerFindingsAreInspected) {
  test::FakeRendererDocuments renderer;
  renderer.serve(*network.http);
  auto wrapper = CRVNUPnPServiceWrapper::createForTesting(network.environment());
  wrapper->start();
  settle(*wrapper);
  wrapper->inspectDeviceFromPortScannerWithUUID(renderer.uuid, renderer.location());
  loop.runUntilIdle();
  loop.advance(200ms);
  EXPECT_TRUE(wrapper->mediaController()->FindRenderer(renderer.uuid));
}

// Any host on the LAN can send announcements that carry the television's
// address as their source. A flood of them, each naming a new renderer
// described on another host, has its refusals logged on the strangers' small
// budget, never on the program's: the program's own lines keep their room.
TEST_F(CRVNUPnPServiceWrapperTest, RefusalsOfAnnouncementsFromTheTelevisionsAddressAreAStrangers) {
  constexpr const char* kTelevision = "10.77.0.2";
  PeerLogScope::setTelevisionTest([](std::string_view address) { return address == kTelevision; });
  const test::FreshLog freshLog;
  auto wrapper = CRVNUPnPServiceWrapper::createForTesting(network.environment());
  wrapper->ctrlPoint()->Start();
  for (int i = 0; i < 2000; ++i) {
    test::FakeRendererDocuments named;
    named.host = "10.77.0.9";
    named.uuid = "0badc0de-0000-0000-0000-" + std::to_string(100000000000 + i);
    network.transport->deliver(named.notify("ssdp:alive"), kTelevision, true);
  }
  loop.runUntilIdle();
  CRVNLog(nullptr, "the program's own line after the flood");
  const std::string log = freshLog.text();
  PeerLogScope::setTelevisionTest(nullptr);

  EXPECT_TRUE(test::FreshLog::chargedToStrangersOnly(log, "Refusing device 0badc0de-"));
  EXPECT_NE(log.find("the program's own line after the flood"), std::string::npos);
}

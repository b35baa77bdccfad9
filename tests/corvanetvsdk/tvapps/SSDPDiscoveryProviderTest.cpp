#include "corvanetvsdk/tvapps/SSDPDiscoveryProvider.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/tvapps/LGTVWSFinder.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/text/PeerLogScope.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/FreshLog.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

constexpr char kDescription[] = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
  <friendlyName>Living room TV</friendlyName><manufacturer>LG Electronics</manufacturer>
  <modelName>OLED55</modelName><modelNumber>55</modelNumber><modelDescription>webOS TV</modelDescription>
  <serviceList><service><serviceType>urn:lge-com:service:webos-second-screen:1</serviceType></service>
    <service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType></service></serviceList>
  <deviceList><device><serviceList><service><serviceType>urn:embedded:1</serviceType></service></serviceList></device></deviceList>
</device></root>)";

class FakeTransport final : public SsdpTransport {
 public:
  void setReceiver(Receiver receiver) override { this->receiver = std::move(receiver); }
  bool sendMulticast(const std::string& datagram) override {
    sent.push_back(datagram);
    return true;
  }
  std::string localAddress() const override { return "10.0.0.5"; }
  void close() override { receiver = nullptr; }
  Receiver receiver;
  std::vector<std::string> sent;
};

class Witness final : public DiscoveryProviderDelegate {
 public:
  void didFindWebOSService(const WebOSFoundService& service) override {
    found.push_back(service);
    forStranger.push_back(PeerLogScope::isStrangerAtWork());
  }
  void didLoseWebOSService(const WebOSFoundService& service) override {
    lost.push_back(service);
    forStranger.push_back(PeerLogScope::isStrangerAtWork());
  }
  std::vector<WebOSFoundService> found, lost;
  std::vector<bool> forStranger;  // whether each report was made for a stranger
};

std::string answer(const std::string& uuid, const std::string& location,
                   const std::string& st = SSDPDiscoveryProvider::serviceFilter) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location + "\r\nST: " + st +
         "\r\nUSN: uuid:" + uuid + "::" + st + "\r\n\r\n";
}

std::string notify(const std::string& uuid, const std::string& nts, const std::string& nt) {
  return "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: " + nt + "\r\nNTS: " + nts +
         "\r\nLOCATION: http://10.0.0.7:1234/desc.xml\r\nUSN: uuid:" + uuid + "::" + nt + "\r\n\r\n";
}

struct ProviderFixture {
  ProviderFixture() {
    SSDPDiscoveryProvider::Environment environment;
    environment.queue = mainQueuePtr();
    environment.openTransport = [this](const std::string&) { return transport; };
    environment.fetch = [this](HttpRequest request, std::function<void(HttpResponse)> completion) {
      fetches.emplace_back(std::move(request), std::move(completion));
    };
    environment.lanAddress = [] { return std::optional<std::string>("10.0.0.5"); };
    environment.isLocalAddress = [](const std::string& address) { return address.rfind("10.0.0.", 0) == 0; };
    provider = SSDPDiscoveryProvider::create(std::move(environment));
    provider->setDelegate(witness);
    provider->startDiscovery();
    loop.runUntilIdle();
  }
  void receive(const std::string& datagram, const std::string& from = "10.0.0.7") {
    transport->receiver(datagram, from, false);
    loop.runUntilIdle();
  }
  void describe(size_t index, int status = 200, std::string body = kDescription) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers = {{"Content-Type", "text/xml"}};
    fetches.at(index).second(response);
    loop.runUntilIdle();
  }

  test::FakeMainLoop loop;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<Witness> witness = std::make_shared<Witness>();
  std::vector<std::pair<HttpRequest, std::function<void(HttpResponse)>>> fetches;
  std::shared_ptr<SSDPDiscoveryProvider> provider;
};

TEST(SSDPDiscoveryProvider, OneSearchCyclePutsSixSearchesOnTheWireWithinTwoSeconds) {
  ProviderFixture fixture;
  EXPECT_EQ(fixture.transport->sent.size(), 2u);
  fixture.loop.advance(std::chrono::seconds(1));
  EXPECT_EQ(fixture.transport->sent.size(), 4u);
  fixture.loop.advance(std::chrono::seconds(1));
  ASSERT_EQ(fixture.transport->sent.size(), 6u);
  for (const auto& datagram : fixture.transport->sent) EXPECT_EQ(datagram, fixture.transport->sent.front());
  EXPECT_EQ(fixture.transport->sent.front(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 5\r\n"
            "ST: urn:lge-com:service:webos-second-screen:1\r\n\r\n");
  fixture.loop.advance(std::chrono::seconds(8));
  EXPECT_EQ(fixture.transport->sent.size(), 8u);
}

TEST(SSDPDiscoveryProvider, AnswersForOneTelevisionFetchItsDescriptionOnceAndReportItOnce) {
  ProviderFixture fixture;
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  ASSERT_EQ(fixture.fetches.size(), 1u);
  EXPECT_EQ(fixture.fetches[0].first.url, "http://10.0.0.7:1234/desc.xml");
  EXPECT_LE(fixture.fetches[0].first.maxResponseBytes, SSDPDiscoveryProvider::kMaxDescriptionBytes);
  fixture.describe(0);
  ASSERT_EQ(fixture.witness->found.size(), 1u);
  const auto& service = fixture.witness->found[0];
  EXPECT_EQ(service.uuid, "tv-1");
  EXPECT_EQ(service.address, "10.0.0.7");
  EXPECT_EQ(service.port, 3001);
  EXPECT_EQ(service.serviceId, "webOS TV");
  EXPECT_EQ(service.friendlyName, "Living room TV");
  EXPECT_EQ(service.manufacturer, "LG Electronics");
  EXPECT_EQ(service.modelName, "OLED55");
  ASSERT_EQ(service.serviceList.size(), 3u);
  EXPECT_EQ(service.serviceList[2]["serviceType"]["text"].stringOr(""), "urn:embedded:1");
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  EXPECT_EQ(fixture.fetches.size(), 1u);
  EXPECT_EQ(fixture.witness->found.size(), 1u);
}

TEST(SSDPDiscoveryProvider, DatagramsOutsideTheRulesAreDropped) {
  struct Case {
    const char* name;
    std::string datagram;
    std::string from;
  };
  const std::vector<Case> cases = {
      {"another search target", answer("tv-1", "http://10.0.0.7:1/d.xml", "urn:schemas-upnp-org:device:MediaRenderer:1"),
       "10.0.0.7"},
      {"LOCATION on another host", answer("tv-1", "http://10.0.0.9:1/d.xml"), "10.0.0.7"},
      {"LOCATION not http", answer("tv-1", "https://10.0.0.7:1/d.xml"), "10.0.0.7"},
      {"LOCATION by name", answer("tv-1", "http://tv.local:1/d.xml"), "10.0.0.7"},
      {"sender outside the local network", answer("tv-1", "http://192.0.2.7:1/d.xml"), "192.0.2.7"},
      {"no uuid", answer("", "http://10.0.0.7:1/d.xml"), "10.0.0.7"},
      {"a search of another control point",
       "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nST: "
       "urn:lge-com:service:webos-second-screen:1\r\nUSN: uuid:x\r\nLOCATION: http://10.0.0.7/\r\n\r\n",
       "10.0.0.7"},
      {"an alive of another type", notify("tv-1", "ssdp:alive", "urn:other:1"), "10.0.0.7"},
      {"not HTTP", "garbage", "10.0.0.7"},
  };
  for (const auto& c : cases) {
    ProviderFixture fixture;
    fixture.receive(c.datagram, c.from);
    EXPECT_TRUE(fixture.fetches.empty()) << c.name;
  }
}

TEST(SSDPDiscoveryProvider, AliveAndByebyeAnnouncementsFindAndLoseTheTelevision) {
  ProviderFixture fixture;
  fixture.receive(notify("tv-1", "ssdp:alive", SSDPDiscoveryProvider::serviceFilter));
  ASSERT_EQ(fixture.fetches.size(), 1u);
  // A byebye while the description is being fetched reports nothing.
  fixture.receive(notify("tv-1", "ssdp:byebye", SSDPDiscoveryProvider::serviceFilter));
  EXPECT_TRUE(fixture.witness->lost.empty());
  fixture.describe(0);
  ASSERT_EQ(fixture.witness->found.size(), 1u);
  fixture.receive(notify("tv-1", "ssdp:byebye", SSDPDiscoveryProvider::serviceFilter));
  fixture.receive(notify("tv-1", "ssdp:byebye", SSDPDiscoveryProvider::serviceFilter));
  ASSERT_EQ(fixture.witness->lost.size(), 1u);
  EXPECT_EQ(fixture.witness->lost[0].serviceId, "webOS TV");
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  EXPECT_EQ(fixture.fetches.size(), 2u);
}

TEST(SSDPDiscoveryProvider, AFailedDescriptionIsFetchedAgainAtTheNextAnswer) {
  ProviderFixture fixture;
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  fixture.describe(0, 404, "");
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  fixture.describe(1, 200, "<root><nodevice/></root>");
  EXPECT_TRUE(fixture.witness->found.empty());
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  ASSERT_EQ(fixture.fetches.size(), 3u);
  fixture.describe(2);
  EXPECT_EQ(fixture.witness->found.size(), 1u);
}

TEST(SSDPDiscoveryProvider, ATelevisionThatStopsAnsweringIsLostAfterSixSearchCycles) {
  ProviderFixture fixture;
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  fixture.describe(0);
  // Answering every cycle keeps it.
  for (int i = 0; i < 9; ++i) {
    fixture.loop.advance(std::chrono::seconds(10));
    fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  }
  EXPECT_TRUE(fixture.witness->lost.empty());
  fixture.loop.advance(std::chrono::seconds(60));
  EXPECT_TRUE(fixture.witness->lost.empty());
  fixture.loop.advance(std::chrono::seconds(10));
  ASSERT_EQ(fixture.witness->lost.size(), 1u);
  EXPECT_EQ(fixture.witness->lost[0].uuid, "tv-1");
  fixture.loop.advance(std::chrono::seconds(30));
  EXPECT_EQ(fixture.witness->lost.size(), 1u);
}

// Any host can send datagrams whose source is the television's address:
// what they set off, the description fetched for them and the refusals of
// what they name, is a stranger's, and a flood of refusals spends the
// strangers' small budget of the log, not the program's.
TEST(SSDPDiscoveryProvider, WhatDatagramsFromTheTelevisionsAddressSetOffIsAStrangers) {
  test::TempHome home;
  ProviderFixture fixture;
  PeerLogScope::setTelevisionTest([](std::string_view address) { return address == "10.0.0.7"; });
  const test::FreshLog freshLog;
  fixture.receive(answer("tv-1", "http://10.0.0.7:1234/desc.xml"));
  fixture.describe(0);
  fixture.receive(notify("tv-1", "ssdp:byebye", SSDPDiscoveryProvider::serviceFilter));
  for (int i = 0; i < 2000; ++i)
    fixture.receive(answer("named-" + std::to_string(i), "http://10.0.0.9:1234/desc.xml"));
  CRVNLog(nullptr, "the program's own line after the flood");
  const std::string log = freshLog.text();
  PeerLogScope::setTelevisionTest(nullptr);

  EXPECT_EQ(fixture.witness->found.size(), 1u);
  EXPECT_EQ(fixture.witness->lost.size(), 1u);
  EXPECT_EQ(fixture.witness->forStranger, (std::vector<bool>{true, true}));
  EXPECT_TRUE(test::FreshLog::chargedToStrangersOnly(log, "Refusing webOS television named-"));
  EXPECT_NE(log.find("the program's own line after the flood"), std::string::npos);
}

TEST(SSDPDiscoveryProvider, UuidFromUSN) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"uuid:abcd::urn:lge-com:service:webos-second-screen:1", "abcd"},
      {"uuid:abcd", "abcd"},
      {"uuid:", ""},
      {"", ""},
      {"uuid:a::b::c", "a::b"},
  };
  for (const auto& [usn, uuid] : cases) EXPECT_EQ(SSDPDiscoveryProvider::uuidFromUSN(usn), uuid) << usn;
}

}  // namespace
}  // namespace crvn

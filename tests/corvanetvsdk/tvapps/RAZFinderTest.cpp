#include "corvanetvsdk/tvapps/RAZFinder.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/tvapps/OONTSStreamer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/tvapps/RelayTestSupport.h"
#include "tests/support/TempHome.h"

namespace crvn {
namespace {

std::string json(const Value& value) { return writeJson(value).value_or(""); }

// A finder without a relay service: reports are handed to it directly.
class RAZFinderReports : public testing::Test {
 protected:
  void SetUp() override {
    finder = RAZFinder::create({});
    finder->setRouting({.addMediaRenderer = [this](std::shared_ptr<RAZDevice> d) { added.push_back(d); },
                        .removeDeviceWithUUID = [this](const std::string& uuid, const std::string&) { removed.push_back(uuid); },
                        .lgAddDeviceFromRAZ = [this](std::shared_ptr<RAZDevice> d) { lg.push_back(d); },
                        .fireTVAddDeviceFromRAZ = [this](std::shared_ptr<RAZDevice> d) { fireTV.push_back(d); }});
    flush();
  }
  void flush() { finder->queue()->sync([] {}); }
  void receive(const Value& report) {
    finder->queue()->sync([&] { finder->handleReceivedText(json(report)); });
  }
  void announce(const std::string& id, const std::string& session = "s1") {
    receive(Dict{{"SESSION_ID", session}, {"PEERS", Array{Value(Dict{{"connection", id}, {"roles", Array{Value("player")}}})}}});
  }
  void answer(const std::string& id, const Dict& properties) {
    receive(Dict{{"contenttype", "INFORESPONSE"}, {"peer", id}, {"content", json(properties)}});
  }

  test::TempHome home;
  std::shared_ptr<RAZFinder> finder;
  std::vector<std::shared_ptr<RAZDevice>> added, lg, fireTV;
  std::vector<std::string> removed;
};

TEST_F(RAZFinderReports, ReportsWithoutTheirSessionCreateNoPlayer) {
  receive(Dict{{"PEERS", Array{Value(Dict{{"connection", "p1"}, {"roles", Array{Value("player")}}})}}});
  receive(Dict{{"SESSION_ID", "s1"}});
  receive(Dict{{"PEER", Dict{{"connection", "p2"}, {"roles", Array{Value("player")}}}}});
  receive(Dict{{"SESSION_ID", "s1"}, {"PEER", Dict{{"connection", "p3"}, {"roles", Array{Value("observer")}}}}});
  EXPECT_FALSE(finder->deviceForRemoteID("p1"));
  EXPECT_FALSE(finder->deviceForRemoteID("p2"));
  EXPECT_FALSE(finder->deviceForRemoteID("p3"));
  announce("p4");
  ASSERT_TRUE(finder->deviceForRemoteID("p4"));
  EXPECT_EQ(finder->deviceForRemoteID("p4")->sessionID(), "s1");
}

TEST_F(RAZFinderReports, APeerWithBothRolesIsAPlayerAndStartsTheProxyPath) {
  receive(Dict{{"SESSION_ID", "s1"},
               {"PEER", Dict{{"connection", "p1"}, {"roles", Array{Value("player"), Value("playerproxy")}}}}});
  auto device = finder->deviceForRemoteID("p1");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->proxyID(), "p1");
  EXPECT_EQ(device->streamer()->peer(), "p1");
  device->streamer()->setIsStopped(true);
}

struct LocalNetworkCase {
  std::string localnetwork;
  bool registered;
};

void PrintTo(const LocalNetworkCase& c, std::ostream* os) { *os << c.localnetwork; }

class RAZFinderLocalNetwork : public RAZFinderReports, public testing::WithParamInterface<LocalNetworkCase> {};

TEST_P(RAZFinderLocalNetwork, OnlyTheExactYesKeepsAPlayerOutOfTheRegistry) {
  announce("p1");
  answer("p1", Dict{{"uuid", "u1"}, {"friendlyName", "Relay TV"}, {"localnetwork", GetParam().localnetwork}});
  EXPECT_EQ(added.size(), GetParam().registered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, RAZFinderLocalNetwork,
                         testing::Values(LocalNetworkCase{"yes", false}, LocalNetworkCase{"YES", true},
                                         LocalNetworkCase{"true", true}));

TEST_F(RAZFinderReports, AnLGReceiverOnTheLocalNetworkIsNotRegisteredAndItsHostIsNotTakenOnTheRelaysWord) {
  announce("p1");
  answer("p1", Dict{{"uuid", "u1"}, {"manufacturer", "LG"}, {"localnetwork", "yes"}, {"host", "192.0.2.7"}});
  auto device = finder->deviceForRemoteID("p1");
  EXPECT_TRUE(added.empty());
  // No device of the local network has that address: nothing will contact it.
  EXPECT_EQ(device->host(), "0.0.0.0");
  EXPECT_TRUE(lg.empty());
}

TEST_F(RAZFinderReports, APlayerAnnouncedAgainReplacesTheStoredOne) {
  announce("p1");
  auto first = finder->deviceForRemoteID("p1");
  announce("p1");
  EXPECT_NE(finder->deviceForRemoteID("p1"), first);
}

TEST_F(RAZFinderReports, LosingAPlayerRemovesBothItsUUIDsAndEndsAProxyPath) {
  announce("p1");
  answer("p1", Dict{{"uuid", "u1"}});
  announce("p2", "s2");
  receive(Dict{{"SESSION_ID", "s2"}, {"PEER", Dict{{"connection", "x9"}, {"roles", Array{Value("playerproxy")}}}}});
  auto proxied = finder->deviceForRemoteID("p2");
  auto proxyStreamer = proxied->streamer();
  receive(Dict{{"LOST_CONNECTION", "p1"}});
  EXPECT_FALSE(finder->deviceForRemoteID("p1"));
  EXPECT_EQ(removed, (std::vector<std::string>{"u1", "u1_raz"}));
  // An id that no player has still ends the proxy path of the player it fed.
  receive(Dict{{"LOST_CONNECTION", "x9"}});
  EXPECT_NE(proxied->streamer(), proxyStreamer);
  EXPECT_TRUE(proxyStreamer->isStopped());
  EXPECT_EQ(proxied->streamer()->peer(), "p2");
}

TEST_F(RAZFinderReports, ReloadingSkipsPlayersWithoutProperties) {
  announce("p1");
  announce("p2");
  answer("p2", Dict{{"uuid", "u2"}});
  added.clear();
  finder->reloadDevices();
  flush();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->uuid(), "u2");
}

TEST_F(RAZFinderReports, UnknownPlayersAndTextsThatAreNoJSONChangeNothing) {
  finder->queue()->sync([&] { finder->handleReceivedText("not json"); });
  answer("nobody", Dict{{"uuid", "u1"}});
  announce("p1");
  receive(Dict{{"contenttype", "INFORESPONSE"}, {"peer", "p1"}, {"content", "[1,2]"}});
  EXPECT_TRUE(added.empty());
  EXPECT_FALSE(finder->deviceForRemoteID("p1")->uuid());
  auto device = std::make_shared<CRVNRendererDevice>();
  device->setUuid(std::string("unknown"));
  finder->playMedia("mirror://x", "video/mp2t", device);  // logs that it cannot find it
}

TEST_F(RAZFinderReports, PlaybackReportsReachTheirPlayer) {
  announce("p1");
  auto device = finder->deviceForRemoteID("p1");
  int posted = 0;
  NotificationCenter::defaultCenter().addObserver(this, RAZDevice::kPlaybackProgressNotification, nullptr,
                                                  [&](const Notification&) { ++posted; });
  receive(Dict{{"contenttype", "PLAYBACKSTATE"}, {"peer", "p1"}, {"content", Dict{{"status", "paused"}}}});
  EXPECT_EQ(device->playbackState(), ReceiverPlaybackState::paused);
  receive(Dict{{"contenttype", "PLAYBACKSTATE"}, {"peer", "p1"}, {"content", Dict{{"status", "ready"}}}});
  EXPECT_EQ(device->playbackState(), ReceiverPlaybackState::paused);
  EXPECT_EQ(posted, 2);
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Without a relay service nothing is sent and nothing is held.
TEST_F(RAZFinderReports, WithoutARelayServiceNothingIsSentAndSendsNeverWait) {
  finder->connectToDeviceWithSessionID("s1");
  finder->sendMesageDict(Dict{{"action", "scan"}});
  flush();
  EXPECT_FALSE(finder->isConnected());
  EXPECT_FALSE(finder->canSendStreamData());
}

}  // namespace
}  // namespace crvn

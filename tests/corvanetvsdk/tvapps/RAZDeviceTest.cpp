#include "corvanetvsdk/tvapps/RAZDevice.h"

#include <gtest/gtest.h>

#include "corvanetvsdk/tvapps/OONTSStreamer.h"
#include "platform/values/Json.h"
#include "tests/corvanetvsdk/tvapps/RelayTestSupport.h"

namespace crvn {
namespace {

struct AliasCase {
  Dict properties;
  std::string alias;
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << writeJson(c.properties).value_or("") << " " << c.alias; }

class RAZDeviceAlias : public testing::TestWithParam<AliasCase> {};

TEST_P(RAZDeviceAlias, FollowsTheManufacturerAndTheCMAFFlag) {
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto device = RAZDevice::initWithRemoteID("p1", "s1", link);
  EXPECT_EQ(device->alias(), "OONTS");
  device->setProperties(GetParam().properties);
  EXPECT_EQ(device->alias(), GetParam().alias);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RAZDeviceAlias,
    testing::Values(AliasCase{Dict{{"manufacturer", "lg"}}, "OONTS"},
                    AliasCase{Dict{{"manufacturer", "LG"}, {"CMAF", "yEs"}}, "OONCMAFLG"},
                    AliasCase{Dict{{"manufacturer", "LG"}, {"CMAF", "no"}}, "OONTSLG"},
                    AliasCase{Dict{{"manufacturer", "SAMSUNG"}}, "RAZSamsung"},
                    AliasCase{Dict{{"manufacturer", "ROKU"}}, "RAZRoku"}, AliasCase{Dict{}, "OONTS"}));

struct RotateCase {
  Value value;
  bool on;
};

void PrintTo(const RotateCase& c, std::ostream* os) { *os << writeJson(c.value).value_or(""); }

class RAZDeviceRotate : public testing::TestWithParam<RotateCase> {};

TEST_P(RAZDeviceRotate, IsOnOnlyForTheIntegerOne) {
  auto device = RAZDevice::initWithRemoteID("p1", "s1", {});
  device->setProperties(Dict{{"rotateOnDevice", GetParam().value}});
  EXPECT_EQ(device->rotateOnDevice(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Values, RAZDeviceRotate,
                         testing::Values(RotateCase{Value(1), true}, RotateCase{Value("1"), true},
                                         RotateCase{Value(2), false}, RotateCase{Value(0), false},
                                         RotateCase{Value("YES"), false}));

TEST(RAZDevice, AsksForItsPropertiesAndSendsItsCommandsToThePlayer) {
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto device = RAZDevice::initWithRemoteID("p1", "s1", link);
  EXPECT_EQ(device->mrType(), CRVNRendererType::RAZ);
  device->seekMedia(75);
  device->pauseMedia();
  device->resumeMedia();
  device->stopMedia();
  auto sent = link->messages();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(Value(sent[0])["contenttype"].stringOr(""), "INFOREQUEST");
  EXPECT_TRUE(parseJson(Value(sent[0])["content"].stringOr(""))->asDict()->contains("pingurl"));
  std::vector<std::string> commands;
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(Value(sent[i])["contenttype"].stringOr(""), "PLAYBACKCONTROL");
    EXPECT_EQ(Value(sent[i])["peer"].stringOr(""), "p1");
    EXPECT_EQ(Value(sent[i])["sequencenumber"].intOr(-1), 0);
    commands.push_back(Value(sent[i])["content"].stringOr(""));
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"SEEK_75", "PAUSE", "RESUME", "STOP"}));
}

TEST(RAZDevice, WithoutProxyrequiredOffPlayStartsNoStream) {
  test::FakeStreamDelegate& host = test::FakeStreamDelegate::outlivingTheTest();
  test::StreamHostScope scope(&host);
  auto device = RAZDevice::initWithRemoteID("p1", "s1", std::make_shared<test::RecordingRelayLink>());
  device->setProperties(Dict{{"uuid", "u1"}});
  device->playMedia("mirror://x", "video/mp2t");
  EXPECT_FALSE(device->streamer()->isPulling());
  device->setProperties(Dict{{"proxyrequired", "no"}});
  device->playMedia("mirror://x", "video/mp2t");
  EXPECT_TRUE(device->streamer()->isPulling());
  device->stopMedia();
  EXPECT_FALSE(device->streamer()->isPulling());
}

TEST(RAZDevice, AfterAStopACMAFPlayerGetsACMAFStreamerAndOthersATransportStreamer) {
  auto device = RAZDevice::initWithRemoteID("p1", "s1", {});
  device->setProperties(Dict{{"manufacturer", "LG"}, {"CMAF", "YES"}});
  device->stopMedia();
  EXPECT_FALSE(std::dynamic_pointer_cast<OONTSStreamer>(device->streamer()));
  // A CMAF player the engine makes no CMAF for is sent the transport stream.
  device->setProperties(Dict{{"manufacturer", "Other"}});
  device->stopMedia();
  EXPECT_TRUE(std::dynamic_pointer_cast<OONTSStreamer>(device->streamer()));
  EXPECT_FALSE(device->streamer()->isPulling());
}

TEST(RAZDevice, PropertiesFillTheDeviceRecord) {
  auto device = RAZDevice::initWithRemoteID("p1", "s1", {});
  device->setProperties(Dict{{"friendlyName", "Relay TV"}, {"manufacturer", "Maker"}, {"modelName", "M"},
                             {"modelNumber", "7"}, {"uuid", "u1"}, {"modelDescription", "D"},
                             {"proxyrequired", "No"}, {"localnetwork", "yes"}, {"host", "not an address"}});
  EXPECT_EQ(device->friendlyName(), "Relay TV");
  EXPECT_EQ(device->manufacturer(), "Maker");
  EXPECT_EQ(device->modelNumber(), "7");
  EXPECT_EQ(device->uuid(), "u1");
  EXPECT_EQ(device->modelDescription(), "D");
  EXPECT_FALSE(device->proxyrequired());
  EXPECT_TRUE(device->localnetwork());
  EXPECT_EQ(device->host(), "0.0.0.0");
}

// The device layer and the engine reach a player through the device base.
TEST(RAZDevice, AnswersTheAppInformationAndOrientationMembersThroughTheDeviceBase) {
  using M = CRVNPlayerPresentationMember;
  auto link = std::make_shared<test::RecordingRelayLink>();
  auto relay = RAZDevice::initWithRemoteID("p1", "s1", link);
  const std::shared_ptr<CRVNRendererDevice> device = relay;
  EXPECT_TRUE(device->respondsTo(M::sendAppInformationUpdate));
  EXPECT_TRUE(device->respondsTo(M::doesNativePlayerHandleStreamOrientation));
  for (const bool rotates : {true, false}) {
    SCOPED_TRACE(rotates);
    relay->setProperties(Dict{{"rotateOnDevice", Value(rotates ? 1 : 0)}});
    EXPECT_EQ(device->doesNativePlayerHandleStreamOrientation(), rotates);
  }
  device->sendAppInformationUpdate(Dict{{"deviceType", "Mac"}, {"rotateOnDevice", "false"}});
  const auto sent = link->messages();
  ASSERT_FALSE(sent.empty());
  const Value last(sent.back());
  EXPECT_EQ(last["action"].stringOr(""), "send");
  EXPECT_EQ(last["peer"].stringOr(""), "p1");
  EXPECT_EQ(last["contenttype"].stringOr(""), "SENDERINFO");
  EXPECT_EQ(last["sequencenumber"].intOr(-1), 0);
  const auto content = parseJson(last["content"].stringOr(""));
  ASSERT_TRUE(content && content->asDict());
  EXPECT_EQ((*content)["deviceType"].stringOr(""), "Mac");
  EXPECT_EQ((*content)["rotateOnDevice"].stringOr(""), "false");
}

}  // namespace
}  // namespace crvn

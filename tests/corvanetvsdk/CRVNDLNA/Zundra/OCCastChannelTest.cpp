#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCHeartbeatChannel.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/RecordingDeviceManager.h"

using namespace crvn;
using crvn::test::RecordingDeviceManager;

TEST(OCCastChannel, NewChannelHasDefaultIdsAndCountsFromOne) {
  OCCastChannel channel("urn:x-cast:test");
  EXPECT_EQ(channel.sourceId(), "sender-0");
  EXPECT_EQ(channel.destinationId(), "receiver-0");
  EXPECT_EQ(channel.generateRequestID(), 1);
  EXPECT_EQ(channel.generateRequestID(), 2);
  EXPECT_EQ(channel.generateRequestNumber(), Value(3));
}

TEST(OCCastChannel, SendWithoutManagerAnswersNo) {
  OCCastChannel channel("urn:x-cast:test");
  EXPECT_FALSE(channel.sendTextMessage("{}"));
}

TEST(OCCastChannel, SendGoesThroughTheManagerWithTheChannelAddresses) {
  auto manager = RecordingDeviceManager::create();
  auto channel = std::make_shared<OCCastChannel>("urn:x-cast:test");
  ASSERT_TRUE(manager->addChannel(channel));
  channel->setSourceId("sender-7");
  channel->setDestinationId("web-1");
  EXPECT_TRUE(channel->sendTextMessage("{}"));
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ns, "urn:x-cast:test");
  EXPECT_EQ(sent[0].sourceId, "sender-7");
  EXPECT_EQ(sent[0].destinationId, "web-1");
}

TEST(OCCastChannel, ReleasedManagerMeansNo) {
  auto channel = std::make_shared<OCCastChannel>("urn:x-cast:test");
  {
    auto manager = RecordingDeviceManager::create();
    manager->addChannel(channel);
  }
  EXPECT_FALSE(channel->sendTextMessage("{}"));
}

TEST(OCHeartbeatChannel, RegistrationSendsOnePing) {
  auto manager = RecordingDeviceManager::create();
  ASSERT_TRUE(manager->addChannel(OCHeartbeatChannel::init()));
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, R"({"type":"PING"})");
  EXPECT_EQ(sent[0].ns, kOCHeartbeatNamespace);
  EXPECT_EQ(sent[0].sourceId, "sender-0");
  EXPECT_EQ(sent[0].destinationId, "receiver-0");
}

TEST(OCHeartbeatChannel, EveryPingGetsOnePongAndPongGetsNothing) {
  auto manager = RecordingDeviceManager::create();
  auto heartbeat = OCHeartbeatChannel::init();
  manager->addChannel(heartbeat);
  manager->clear();
  heartbeat->didReceiveTextMessage(R"({"type":"PONG"})");
  EXPECT_TRUE(manager->sent().empty());
  heartbeat->didReceiveTextMessage(R"({"type":"PING"})");
  heartbeat->didReceiveTextMessage(R"({"type":"PING"})");
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, R"({"type":"PONG"})");
  EXPECT_EQ(sent[1].text, R"({"type":"PONG"})");
}

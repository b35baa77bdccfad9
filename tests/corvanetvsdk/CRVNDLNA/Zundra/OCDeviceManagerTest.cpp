#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastFrame.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/RecordingDeviceManager.h"

using namespace crvn;
using crvn::test::RecordingDeviceManager;

namespace {

class CountingChannel : public OCCastChannel {
 public:
  using OCCastChannel::OCCastChannel;
  void didConnect() override { ++connects; }
  void didReceiveTextMessage(const std::string& message) override { received.push_back(message); }
  int connects = 0;
  std::vector<std::string> received;
};

class RecordingDelegate : public OCDeviceManagerDelegate {
 public:
  void deviceManagerDidConnect(OCDeviceManager& manager) override {
    ++connects;
    framesBeforeDelegate = static_cast<RecordingDeviceManager&>(manager).sent().size();
  }
  void deviceManagerDidDisconnectWithError(OCDeviceManager&, const std::optional<OCError>& error) override {
    ++disconnects;
    disconnectError = error.has_value();
  }
  void deviceManagerDidFailToConnectWithError(OCDeviceManager&,
                                              const std::optional<OCError>& error) override {
    failures.push_back(error);
  }
  int connects = 0;
  std::vector<std::optional<OCError>> failures;
  size_t framesBeforeDelegate = 0;
  int disconnects = 0;
  bool disconnectError = true;
};

}  // namespace

TEST(OCDeviceManager, AddingASecondChannelOnANamespaceAnswersNo) {
  auto manager = RecordingDeviceManager::create();
  auto first = std::make_shared<CountingChannel>("urn:x-cast:test");
  auto second = std::make_shared<CountingChannel>("urn:x-cast:test");
  EXPECT_TRUE(manager->addChannel(first));
  EXPECT_FALSE(manager->addChannel(second));
  EXPECT_EQ(first->connects, 1);
  EXPECT_EQ(second->connects, 0);
  EXPECT_EQ(manager->channelForNamespace("urn:x-cast:test"), first);
}

TEST(OCDeviceManager, RemoveChannel) {
  auto manager = RecordingDeviceManager::create();
  auto channel = std::make_shared<CountingChannel>("urn:x-cast:test");
  EXPECT_FALSE(manager->removeChannel(channel));
  manager->addChannel(channel);
  EXPECT_TRUE(manager->removeChannel(channel));
  EXPECT_EQ(channel->deviceManager(), nullptr);
}

TEST(OCDeviceManager, LaunchBeforeConnectionAnswersNo) {
  auto manager = RecordingDeviceManager::create();
  manager->addChannel(std::make_shared<OCCastChannel>(kOCReceiverNamespace));
  EXPECT_FALSE(manager->launchApplication("APP"));
  EXPECT_FALSE(manager->stopApplicationWithSessionID("session-1"));
}

TEST(OCDeviceManager, EstablishingSendsPingThenConnectBeforeTellingTheDelegate) {
  auto manager = RecordingDeviceManager::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  manager->setDelegate(delegate);
  manager->establish();
  EXPECT_TRUE(manager->connected());
  EXPECT_EQ(delegate->connects, 1);
  EXPECT_EQ(delegate->framesBeforeDelegate, 2u);
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].ns, kOCHeartbeatNamespace);
  EXPECT_EQ(sent[0].text, R"({"type":"PING"})");
  EXPECT_EQ(sent[1].ns, kOCConnectionNamespace);
  EXPECT_EQ(sent[1].text, R"({"type":"CONNECT"})");
  EXPECT_EQ(sent[1].sourceId, "sender-0");
  EXPECT_EQ(sent[1].destinationId, "receiver-0");
}

TEST(OCDeviceManager, LaunchAndStopNumberFromTheHeartbeatCounter) {
  auto manager = RecordingDeviceManager::create();
  manager->establish();
  EXPECT_FALSE(manager->launchApplication("APP"));  // no receiver channel yet
  manager->addChannel(std::make_shared<OCCastChannel>(kOCReceiverNamespace));
  manager->clear();
  EXPECT_TRUE(manager->launchApplication("5C3F1A7E"));
  EXPECT_TRUE(manager->stopApplicationWithSessionID("session-1"));
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 2u);
  auto launch = sent[0].json();
  EXPECT_EQ(sent[0].ns, kOCReceiverNamespace);
  EXPECT_EQ(launch["type"], Value("LAUNCH"));
  EXPECT_EQ(launch["appId"], Value("5C3F1A7E"));
  EXPECT_EQ(launch["requestId"], Value(1));
  EXPECT_EQ(launch["parameters"]["relaunchIfRunning"], Value(0));
  EXPECT_EQ(sent[1].json()["type"], Value("STOP"));
  EXPECT_EQ(sent[1].json()["requestId"], Value(2));
  EXPECT_EQ(sent[1].json()["sessionId"], Value("session-1"));
}

TEST(OCDeviceManager, VolumeAndStatusRequests) {
  auto manager = RecordingDeviceManager::create();
  EXPECT_FALSE(manager->setVolume(0.5f));
  manager->addChannel(std::make_shared<OCCastChannel>(kOCReceiverNamespace));
  EXPECT_TRUE(manager->setVolume(0.5f));
  EXPECT_TRUE(manager->setMuted(true));
  EXPECT_TRUE(manager->requestDeviceStatus());
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].json()["volume"]["level"], Value(0.5));
  EXPECT_EQ(sent[1].json()["volume"]["muted"], Value(true));
  EXPECT_EQ(sent[2].text, R"({"type":"GET_STATUS"})");
}

TEST(OCDeviceManager, FramesAreDispatchedByNamespaceAndUnknownOnesDropped) {
  auto manager = RecordingDeviceManager::create();
  auto channel = std::make_shared<CountingChannel>("urn:x-cast:test");
  manager->addChannel(channel);
  manager->receive(OCCastFrame::encode("lost", "urn:x-cast:other", "receiver-0", "sender-0") +
                   OCCastFrame::encode("kept", "urn:x-cast:test", "receiver-0", "sender-0"));
  ASSERT_EQ(channel->received.size(), 1u);
  EXPECT_EQ(channel->received[0], "kept");
}

TEST(OCDeviceManager, PingFrameIsAnsweredWithPong) {
  auto manager = RecordingDeviceManager::create();
  manager->establish();
  manager->clear();
  manager->receive(
      OCCastFrame::encode(R"({"type":"PING"})", kOCHeartbeatNamespace, "receiver-0", "sender-0"));
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, R"({"type":"PONG"})");
}

TEST(OCDeviceManager, DisconnectTellsTheDelegateAtOnceWithoutError) {
  auto manager = RecordingDeviceManager::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  manager->setDelegate(delegate);
  manager->establish();
  manager->disconnect();
  EXPECT_EQ(delegate->disconnects, 1);
  EXPECT_FALSE(delegate->disconnectError);
  manager->drainWorkQueue();
  EXPECT_FALSE(manager->connected());
}

TEST(OCDeviceManager, SendBeforeConnectionAnswersYes) {
  auto manager =
      OCDeviceManager::initWithDevice(std::make_shared<OCDevice>("127.0.0.1", 9), "com.corvanetv.test");
  EXPECT_TRUE(manager->sendTextMessage("{}", "urn:x-cast:test"));
  EXPECT_FALSE(manager->connected());
}

// A frame that does not decode (a hostile receiver sends them by the
// thousand) ends the connection at once: one failure, and nothing it or a
// later frame carries reaches a channel.
TEST(OCDeviceManager, AFrameThatDoesNotDecodeEndsTheConnection) {
  const std::string kept = OCCastFrame::encode("kept", "urn:x-cast:test", "receiver-0", "sender-0");
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"one byte", std::string("\x08", 1)},
      {"a length past the end", std::string("\x12\x7f"
                                            "ab",
                                            4)},
      {"a malformed varint", std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11)},
  };
  for (const auto& c : cases) {
    auto manager = RecordingDeviceManager::create();
    auto delegate = std::make_shared<RecordingDelegate>();
    manager->setDelegate(delegate);
    auto channel = std::make_shared<CountingChannel>("urn:x-cast:test");
    manager->addChannel(channel);
    std::string frame(4, '\0');
    frame[3] = static_cast<char>(c.body.size());
    frame += c.body;
    manager->receive(kept + frame + kept);
    for (int i = 0; i < 100; ++i) manager->receive(frame);
    EXPECT_EQ(channel->received, std::vector<std::string>{"kept"}) << c.name;
    ASSERT_EQ(delegate->failures.size(), 1u) << c.name;
    EXPECT_TRUE(delegate->failures[0].has_value()) << c.name;
  }
}

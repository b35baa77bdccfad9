#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCDefaultMediaReceiverController.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/RecordingDeviceManager.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::RecordingDeviceManager;

namespace {

constexpr char kApp[] = "5C3F1A7E";

class RecordingReceiverDelegate : public OCDefaultMediaReceiverControllerDelegate {
 public:
  void mediaReceiverControllerStatusDidUpdate(OCDefaultMediaReceiverController&, const OCMediaReceiverStatus&) override {
    ++statusUpdates;
  }
  void applicationFailedToLaunchWithError(const std::optional<Value>& reason) override {
    launchErrors.push_back(reason);
  }
  void applicationDidLaunchSuccessfully() override { ++launches; }
  void mediaDidLoadSuccessfully(int64_t id, int64_t) override { loads.push_back(id); }
  void mediaReceiverControllerMediaStatusDidUpdate(OCDefaultMediaReceiverController&,
                                                   std::shared_ptr<const OCMediaStatus> status) override {
    mediaStatuses.push_back(status);
  }
  int statusUpdates = 0;
  int launches = 0;
  std::vector<std::optional<Value>> launchErrors;
  std::vector<int64_t> loads;
  std::vector<std::shared_ptr<const OCMediaStatus>> mediaStatuses;
};

std::string receiverStatus(const std::string& applications, const std::string& extra = "") {
  return R"({"type":"RECEIVER_STATUS","status":{)" + extra + R"("applications":)" + applications + "}}";
}

std::string app(const std::string& id, const std::string& transport) {
  return R"({"appId":")" + id + R"(","displayName":"R","statusText":"Ready","transportId":")" + transport +
         R"(","namespaces":[{"name":"urn:x-cast:com.google.cast.media"}]})";
}

class OCDefaultMediaReceiverControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = RecordingDeviceManager::create();
    controller = OCDefaultMediaReceiverController::init();
    controller->setChromecastAppID(kApp);
    controller->setDelegate(delegate);
    manager->addChannel(controller);
  }
  void receive(const std::string& text) { controller->didReceiveTextMessage(text); }

  crvn::test::TempHome home;
  std::shared_ptr<RecordingDeviceManager> manager;
  std::shared_ptr<OCDefaultMediaReceiverController> controller;
  std::shared_ptr<RecordingReceiverDelegate> delegate = std::make_shared<RecordingReceiverDelegate>();
};

}  // namespace

TEST(OCDefaultMediaReceiverController, SenderIdIsANumberBelow99999) {
  for (int i = 0; i < 50; ++i) {
    const std::string id = OCDefaultMediaReceiverController::generateSenderId();
    ASSERT_EQ(id.rfind("sender-", 0), 0u);
    const long number = std::stol(id.substr(7));
    EXPECT_GE(number, 0);
    EXPECT_LT(number, 99999);
    EXPECT_EQ(std::to_string(number), id.substr(7));
  }
}

TEST_F(OCDefaultMediaReceiverControllerTest, LaunchDetectionConnectsToTheTransportAndAttachesTheMediaChannel) {
  receive(receiverStatus("[" + app("OTHER", "web-1") + "," + app(kApp, "web-5") + "]", R"("isStandBy":false,)"));
  EXPECT_EQ(delegate->statusUpdates, 1);
  EXPECT_EQ(delegate->launches, 1);
  EXPECT_TRUE(controller->applicationHasLaunched());
  EXPECT_EQ(controller->status().applications[0].statusText, "Ready");
  EXPECT_EQ(controller->status().applications[1].statusText, "Ready To Cast");
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].ns, kOCConnectionNamespace);
  EXPECT_EQ(sent[0].text, R"({"type":"CONNECT"})");
  EXPECT_EQ(sent[0].sourceId, controller->senderId());
  EXPECT_EQ(sent[0].destinationId, "web-5");
  EXPECT_EQ(sent[1].ns, kOCMediaNamespace);
  EXPECT_EQ(sent[1].json()["type"], Value("GET_STATUS"));
  EXPECT_EQ(sent[1].json()["mediaSessionId"], Value(0));
  EXPECT_EQ(sent[1].sourceId, controller->senderId());
  EXPECT_EQ(sent[1].destinationId, "web-5");
  EXPECT_EQ(manager->channelForNamespace(kOCMediaNamespace), controller->mediaChannel());
}

TEST_F(OCDefaultMediaReceiverControllerTest, NoConfiguredApplicationMeansNoCallback) {
  receive(receiverStatus("[" + app("OTHER", "web-1") + "]"));
  EXPECT_EQ(delegate->statusUpdates, 0);
  EXPECT_FALSE(controller->transportId());
  EXPECT_EQ(controller->status().applications[0].statusText, "Ready");
}

TEST_F(OCDefaultMediaReceiverControllerTest, FirstOfTwoEntriesCounts) {
  receive(receiverStatus("[" + app(kApp, "web-1") + "," + app(kApp, "web-2") + "]"));
  EXPECT_EQ(controller->transportId(), "web-1");
  EXPECT_EQ(controller->status().applications[1].statusText, "Ready");
}

TEST_F(OCDefaultMediaReceiverControllerTest, StandByDelaysTheLaunchAndIsKept) {
  receive(receiverStatus("[" + app(kApp, "web-1") + "]", R"("isStandBy":true,)"));
  EXPECT_EQ(delegate->statusUpdates, 1);
  EXPECT_EQ(delegate->launches, 0);
  receive(receiverStatus("[" + app(kApp, "web-1") + "]"));  // stand-by kept
  EXPECT_EQ(delegate->launches, 0);
  receive(receiverStatus("[" + app(kApp, "web-1") + "]", R"("isStandBy":false,)"));
  EXPECT_EQ(delegate->launches, 1);
}

TEST_F(OCDefaultMediaReceiverControllerTest, MissingApplicationsKeepTheListAndEmptyClearsIt) {
  receive(receiverStatus("[" + app(kApp, "web-1") + "]", R"("isStandBy":true,)"));
  receive(R"({"type":"RECEIVER_STATUS","status":{"volume":{"level":0.5}}})");
  EXPECT_EQ(delegate->statusUpdates, 2);
  EXPECT_FLOAT_EQ(controller->status().volumeLevel, 0.5f);
  receive(receiverStatus("[]"));
  EXPECT_EQ(delegate->statusUpdates, 2);
  EXPECT_TRUE(controller->status().applications.empty());
}

TEST_F(OCDefaultMediaReceiverControllerTest, LaunchIsDetectedOnlyOnce) {
  receive(receiverStatus("[" + app(kApp, "web-1") + "]"));
  receive(receiverStatus("[" + app(kApp, "web-9") + "]"));
  EXPECT_EQ(delegate->launches, 1);
  EXPECT_EQ(controller->mediaChannel()->destinationId(), "web-1");
}

TEST_F(OCDefaultMediaReceiverControllerTest, LaunchErrorIsReportedWithItsReason) {
  receive(R"({"type":"LAUNCH_ERROR","reason":"NOT_FOUND"})");
  receive(R"({"type":"LAUNCH_ERROR"})");
  ASSERT_EQ(delegate->launchErrors.size(), 2u);
  EXPECT_EQ(delegate->launchErrors[0], Value("NOT_FOUND"));
  EXPECT_FALSE(delegate->launchErrors[1]);
}

TEST_F(OCDefaultMediaReceiverControllerTest, MediaOperationsBeforeTheLaunchSendNothing) {
  controller->play();
  controller->loadMediaFromURL("http://x/", "video/mp4", true);
  controller->requestMediaStatus();
  EXPECT_TRUE(manager->sent().empty());
}

TEST_F(OCDefaultMediaReceiverControllerTest, HostileStatusesDoNotCrash) {
  receive(R"({"type":"RECEIVER_STATUS","status":{"isStandBy":"yes","volume":{"level":"loud","muted":null},
      "applications":[null,5,{"appId":7,"transportId":[]},{"appId":"5C3F1A7E"}]}})");
  receive(R"({"type":"RECEIVER_STATUS","status":"none"})");
  receive(R"({"type":"RECEIVER_STATUS"})");
  receive("][");
  EXPECT_EQ(delegate->launches, 0);
  EXPECT_FALSE(controller->transportId());
}

TEST_F(OCDefaultMediaReceiverControllerTest, StopSendsTheApplicationStopThenMediaStop) {
  receive(receiverStatus("[" + app(kApp, "web-1") + "]"));
  controller->mediaChannel()->didReceiveTextMessage(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":4}]})");
  manager->clear();
  controller->stop();
  auto sent = manager->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json()["stop"], Value(1));
  EXPECT_EQ(sent[1].json()["type"], Value("STOP"));
  EXPECT_EQ(sent[1].json()["mediaSessionId"], Value(4));
}

TEST_F(OCDefaultMediaReceiverControllerTest, WhilePlayingAStatusIsAskedOneSecondAfterEach) {
  crvn::test::FakeMainLoop loop;
  receive(receiverStatus("[" + app(kApp, "web-1") + "]"));
  controller->mediaChannel()->didReceiveTextMessage(R"({"type":"MEDIA_STATUS","status":[{"playerState":"PLAYING"}]})");
  ASSERT_EQ(delegate->mediaStatuses.size(), 1u);
  manager->clear();
  loop.advance(seconds(0.9));
  manager->drainWorkQueue();
  EXPECT_TRUE(manager->sent().empty());
  loop.advance(seconds(0.1));
  manager->drainWorkQueue();
  ASSERT_EQ(manager->sent().size(), 1u);
  EXPECT_EQ(manager->sent()[0].json()["type"], Value("GET_STATUS"));
  // A status that is not PLAYING ends the polling.
  controller->mediaChannel()->didReceiveTextMessage(R"({"type":"MEDIA_STATUS","status":[{"playerState":"PAUSED"}]})");
  manager->clear();
  loop.advance(seconds(5));
  manager->drainWorkQueue();
  EXPECT_TRUE(manager->sent().empty());
}

TEST_F(OCDefaultMediaReceiverControllerTest, ABurstOfPlayingStatusesKeepsOnePollPerSession) {
  crvn::test::FakeMainLoop loop;
  receive(receiverStatus("[" + app(kApp, "web-1") + "]"));
  const std::string playing =
      R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":7,"playerState":"PLAYING"}]})";
  for (int i = 0; i < 50; ++i) controller->mediaChannel()->didReceiveTextMessage(playing);
  manager->clear();
  size_t requests = 0;
  for (int second = 0; second < 5; ++second) {
    loop.advance(seconds(1));
    manager->drainWorkQueue();
    requests = manager->sent().size();
    ASSERT_EQ(requests, size_t(second + 1));
    // The reply to our request and an unsolicited report cross each other.
    controller->mediaChannel()->didReceiveTextMessage(playing);
    controller->mediaChannel()->didReceiveTextMessage(playing);
  }
  // A new media session polls on its own schedule, still once a second.
  controller->mediaChannel()->didReceiveTextMessage(
      R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":8,"playerState":"PLAYING"}]})");
  manager->clear();
  loop.advance(seconds(1));
  manager->drainWorkQueue();
  EXPECT_EQ(manager->sent().size(), 1u);
}

#include <gtest/gtest.h>

#include "corvanetvsdk/CRVNCommon/CRVNSettings.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCMediaControlChannel.h"
#include "tests/corvanetvsdk/CRVNDLNA/Zundra/RecordingDeviceManager.h"
#include "tests/support/FakeMainLoop.h"
#include "tests/support/TempHome.h"

using namespace crvn;
using crvn::test::RecordingDeviceManager;

namespace {

class RecordingMediaDelegate : public OCMediaControlChannelDelegate {
 public:
  void mediaControlChannelDidCompleteLoadWithSessionID(OCMediaControlChannel&, int64_t id,
                                                       int64_t requestId) override {
    loads.push_back(id);
    loadRequests.push_back(requestId);
  }
  void mediaControlChannelDidFailToLoadMediaWithError(OCMediaControlChannel&, const OCError& error,
                                                      int64_t requestId) override {
    failures.push_back(error);
    loadRequests.push_back(requestId);
  }
  void mediaControlChannelDidUpdateStatus(OCMediaControlChannel&) override { ++statusUpdates; }
  void mediaControlChannelRequestDidCompleteWithID(OCMediaControlChannel&, int64_t id) override {
    completed.push_back(id);
  }
  std::vector<int64_t> loads, completed, loadRequests;
  std::vector<OCError> failures;
  int statusUpdates = 0;
};

class OCMediaControlChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = RecordingDeviceManager::create();
    channel = std::make_shared<OCMediaControlChannel>();
    channel->setSourceId("sender-42");
    channel->setDestinationId("web-5");
    channel->setDelegate(delegate);
    manager->addChannel(channel);
  }
  void receive(const std::string& text) { channel->didReceiveTextMessage(text); }
  Value lastSent() { return manager->sent().back().json(); }

  crvn::test::TempHome home;
  std::shared_ptr<RecordingDeviceManager> manager;
  std::shared_ptr<OCMediaControlChannel> channel;
  std::shared_ptr<RecordingMediaDelegate> delegate = std::make_shared<RecordingMediaDelegate>();
};

const OCMediaInformation kInfo("http://10.0.0.2:8080/spiegel?alias=CAST&chunked=true", 2, "video/mp4",
                               Value(), 0);

}  // namespace

TEST_F(OCMediaControlChannelTest, RequestsThatNeedASessionAreRefusedWithoutStatus) {
  EXPECT_EQ(channel->loadMedia(kInfo, true), -1);
  EXPECT_EQ(channel->play(), -1);
  EXPECT_EQ(channel->pause(), -1);
  EXPECT_EQ(channel->stop(), -1);
  EXPECT_EQ(channel->seekToTimeInterval(3), -1);
  EXPECT_EQ(channel->setStreamVolume(0.5f), -1);
  EXPECT_EQ(channel->setStreamMuted(true), -1);
  EXPECT_EQ(channel->sendAppDetails(Value("{}")), -1);
  EXPECT_TRUE(manager->sent().empty());
  EXPECT_EQ(channel->nextRequestID(), 1);
}

TEST_F(OCMediaControlChannelTest, GetStatusWithoutStatusCarriesSessionZero) {
  EXPECT_EQ(channel->requestStatus(), 1);
  auto sent = manager->sent().back();
  EXPECT_EQ(sent.ns, kOCMediaNamespace);
  EXPECT_EQ(sent.sourceId, "sender-42");
  EXPECT_EQ(sent.destinationId, "web-5");
  EXPECT_EQ(sent.json()["type"], Value("GET_STATUS"));
  EXPECT_EQ(sent.json()["mediaSessionId"], Value(0));
  EXPECT_EQ(sent.json()["requestId"], Value(1));
}

TEST_F(OCMediaControlChannelTest, EmptyStatusUnlocksLoad) {
  channel->requestStatus();
  receive(R"({"type":"MEDIA_STATUS","status":[],"requestId":1})");
  ASSERT_TRUE(channel->mediaStatus());
  EXPECT_EQ(channel->mediaStatus()->mediaSessionID(), 0);
  const int64_t id = channel->loadMedia(kInfo, true);
  EXPECT_EQ(id, 2);
  auto load = lastSent();
  EXPECT_EQ(load["type"], Value("LOAD"));
  EXPECT_EQ(load["autoplay"], Value(true));
  EXPECT_EQ(load["currentTime"], Value(0.0));
  EXPECT_EQ(load["requestId"], Value(2));
  EXPECT_EQ(load["media"]["contentId"], Value(kInfo.contentID()));
  EXPECT_EQ(load["media"]["streamType"], Value(2));
  EXPECT_EQ(load["media"]["contentType"], Value("video/mp4"));
  EXPECT_EQ(load["media"]["metadata"], Value(Dict{}));
  EXPECT_EQ(load["media"]["customData"], Value(Dict{}));
  EXPECT_EQ(load["media"]["streamDuration"], Value(0.0));

  receive(R"({"type":"MEDIA_STATUS","requestId":2,"status":[{"mediaSessionId":7,"playerState":"PLAYING",
      "currentTime":1.5,"playbackRate":1,"volume":{"level":0.25,"muted":true},"supportedMediaCommands":15,
      "media":{"contentId":"x","contentType":"video/mp4","streamType":"BUFFERED","duration":12.5}}]})");
  ASSERT_EQ(delegate->loads.size(), 1u);
  EXPECT_EQ(delegate->loads[0], 7);
  auto status = channel->mediaStatus();
  EXPECT_EQ(status->mediaSessionID(), 7);
  EXPECT_EQ(status->playerState(), OCMediaPlayerState::PLAYING);
  EXPECT_DOUBLE_EQ(status->streamPosition(), 1.5);
  EXPECT_FLOAT_EQ(status->volume(), 0.25f);
  EXPECT_TRUE(status->isMuted());
  EXPECT_EQ(status->mediaInformation()->streamType(), 0);  // a text keeps the old value
  EXPECT_DOUBLE_EQ(status->mediaInformation()->streamDuration(), 12.5);
  EXPECT_EQ(channel->supportedMediaCommands(), 15);
  EXPECT_EQ(delegate->completed.back(), 2);

  EXPECT_EQ(channel->pause(), 3);
  EXPECT_EQ(lastSent()["mediaSessionId"], Value(7));
  EXPECT_EQ(lastSent()["type"], Value("PAUSE"));
}

TEST_F(OCMediaControlChannelTest, TheSameLoadAnsweredTwiceReportsTwice) {
  receive(R"({"type":"MEDIA_STATUS","status":[]})");
  channel->loadMedia(kInfo);
  receive(R"({"type":"MEDIA_STATUS","requestId":1,"status":[]})");
  receive(R"({"type":"MEDIA_STATUS","requestId":1,"status":[]})");
  EXPECT_EQ(delegate->loads.size(), 2u);
}

// A receiver slow to answer a LOAD answers it after a later LOAD went: that
// answer, whatever it says, is no answer to the later LOAD and tells of no
// current media; the later LOAD's own answers, refusals included, are
// reported with its request id.
TEST_F(OCMediaControlChannelTest, OnlyTheLatestLoadIsAnswered) {
  struct Row {
    const char* lateAnswer;   // to the first LOAD (request 1)
    const char* ownAnswer;    // to the second (request 2)
    size_t loads, failures;   // reported for the second
    const char* description;  // of the failure
  };
  const std::vector<Row> rows{
      {R"({"type":"MEDIA_STATUS","requestId":1,"status":[{"mediaSessionId":1,"playerState":"PLAYING"}]})",
       R"({"type":"MEDIA_STATUS","requestId":2,"status":[{"mediaSessionId":2,"playerState":"PLAYING"}]})", 1,
       0, ""},
      {R"({"type":"LOAD_FAILED","requestId":1})", R"({"type":"LOAD_FAILED","requestId":2})", 0, 1,
       "Failed to load media"},
      {R"({"type":"LOAD_CANCELLED","requestId":1})", R"({"type":"LOAD_CANCELLED","requestId":2})", 0, 1,
       "LOAD_CANCELLED"},
      {R"({"type":"INVALID_REQUEST","requestId":1,"reason":"INVALID_COMMAND"})",
       R"({"type":"INVALID_REQUEST","requestId":2,"reason":"INVALID_COMMAND"})", 0, 1, "INVALID_REQUEST"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lateAnswer);
    SetUp();
    receive(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":9,"playerState":"IDLE"}]})");
    ASSERT_EQ(channel->loadMedia(kInfo, true), 1);
    ASSERT_EQ(channel->loadMedia(kInfo, true), 2);
    const auto before = channel->mediaStatus();
    receive(row.lateAnswer);
    EXPECT_TRUE(delegate->loads.empty());
    EXPECT_TRUE(delegate->failures.empty());
    EXPECT_EQ(delegate->statusUpdates, 1);
    EXPECT_EQ(channel->mediaStatus(), before);
    EXPECT_EQ(channel->stop(), 3);
    EXPECT_EQ(lastSent()["mediaSessionId"], Value(9));

    receive(row.ownAnswer);
    EXPECT_EQ(delegate->loads.size(), row.loads);
    ASSERT_EQ(delegate->failures.size(), row.failures);
    if (row.failures) {
      EXPECT_EQ(delegate->failures[0].localizedDescription, row.description);
    }
    EXPECT_EQ(delegate->loadRequests, std::vector<int64_t>{2});
    delegate = std::make_shared<RecordingMediaDelegate>();
  }
}

TEST_F(OCMediaControlChannelTest, UnsolicitedStatusCompletesNoLoad) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"playerState":"IDLE"}]})");
  EXPECT_TRUE(delegate->loads.empty());
  EXPECT_EQ(delegate->completed.back(), 0);
  EXPECT_EQ(channel->mediaStatus()->playerState(), OCMediaPlayerState::IDLE);
}

TEST_F(OCMediaControlChannelTest, LoadFailedIsReported) {
  receive(R"({"type":"MEDIA_STATUS","status":[]})");
  channel->loadMedia(kInfo);
  receive(R"({"type":"LOAD_FAILED","requestId":1})");
  ASSERT_EQ(delegate->failures.size(), 1u);
  EXPECT_EQ(delegate->failures[0].domain, "load_failed");
  EXPECT_EQ(delegate->failures[0].code, -1);
  EXPECT_EQ(delegate->failures[0].localizedDescription, "Failed to load media");
  EXPECT_EQ(delegate->statusUpdates, 1);  // only the first MEDIA_STATUS
}

TEST_F(OCMediaControlChannelTest, IdleReasonIsFilledFromTheStatus) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"playerState":"IDLE","idleReason":"FINISHED"}]})");
  EXPECT_EQ(channel->mediaStatus()->idleReason(), kOCMediaIdleReasonFinished);
  receive(R"({"type":"MEDIA_STATUS","status":[{"playerState":"IDLE","idleReason":"ERROR"}]})");
  EXPECT_EQ(channel->mediaStatus()->idleReason(), kOCMediaIdleReasonError);
  receive(R"({"type":"MEDIA_STATUS","status":[{"playerState":"PLAYING"}]})");
  EXPECT_EQ(channel->mediaStatus()->idleReason(), kOCMediaIdleReasonNone);
}

TEST_F(OCMediaControlChannelTest, DurationKeepsItsLastValueAndUnknownStateIsZero) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"media":{"duration":30}}]})");
  receive(R"({"type":"MEDIA_STATUS","status":[{"media":{"duration":null}}]})");
  receive(R"({"type":"MEDIA_STATUS","status":[{"media":{"duration":0},"playerState":"LOADING"}]})");
  EXPECT_DOUBLE_EQ(channel->mediaStatus()->mediaInformation()->streamDuration(), 30);
  EXPECT_EQ(channel->mediaStatus()->playerState(), OCMediaPlayerState::Other);
}

TEST_F(OCMediaControlChannelTest, OnlyTheFirstStatusEntryIsRead) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3},{"mediaSessionId":4}]})");
  EXPECT_EQ(channel->mediaStatus()->mediaSessionID(), 3);
}

TEST_F(OCMediaControlChannelTest, SetVolumeGoesToTheReceiver) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3}]})");
  EXPECT_EQ(channel->setStreamVolume(0.5f), 1);
  auto sent = manager->sent().back();
  EXPECT_EQ(sent.ns, kOCReceiverNamespace);
  EXPECT_EQ(sent.sourceId, "sender-0");
  EXPECT_EQ(sent.destinationId, "receiver-0");
  EXPECT_EQ(sent.json()["volume"]["level"], Value(0.5));
  EXPECT_EQ(sent.json()["mediaSessionId"], Value(3));
}

TEST_F(OCMediaControlChannelTest, ApplicationStatusMessages) {
  channel->sendStop();
  auto stop = manager->sent().back();
  EXPECT_EQ(stop.ns, CRVNSettings::castAppStatusNamespace());
  EXPECT_EQ(stop.destinationId, "web-5");
  EXPECT_EQ(stop.json()["type"], Value("APP_UPDATE"));
  EXPECT_EQ(stop.json()["stop"], Value(1));
  channel->sendKill();
  EXPECT_EQ(manager->sent().back().json()["kill"], Value(1));
  receive(R"({"type":"MEDIA_STATUS","status":[]})");
  EXPECT_GT(channel->sendAppDetails(Value(R"({"action":"appupdate"})")), 0);
  EXPECT_EQ(manager->sent().back().json()["appDetails"], Value(R"({"action":"appupdate"})"));
}

TEST_F(OCMediaControlChannelTest, RequestStatusForNoneClearsTheStatus) {
  receive(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3}]})");
  channel->requestStatusForID(nullptr);
  EXPECT_EQ(channel->mediaStatus(), nullptr);
  EXPECT_EQ(lastSent()["mediaSessionId"], Value(0));
}

TEST_F(OCMediaControlChannelTest, HostileMessagesChangeNothingOrParseSafely) {
  receive("not json");
  receive("{}");
  receive("[1,2]");
  EXPECT_EQ(channel->mediaStatus(), nullptr);
  receive(R"({"type":"MEDIA_STATUS","requestId":1e300,"status":[{"mediaSessionId":"x","currentTime":"y",
      "volume":[],"media":{"streamType":-1e300,"contentId":5,"duration":"z"},"supportedMediaCommands":1e20}]})");
  ASSERT_TRUE(channel->mediaStatus());
  EXPECT_EQ(channel->mediaStatus()->mediaSessionID(), 0);
  EXPECT_EQ(channel->supportedMediaCommands(), 0);
  receive(R"({"type":"MEDIA_STATUS","status":{"not":"an array"}})");
  receive(R"({"type":"MEDIA_STATUS","status":[null]})");
  EXPECT_EQ(delegate->statusUpdates, 3);
}

// The LOADs waiting for their answers are few however many go: an earlier
// one answered waits no more, one unanswered for a minute never will be, and
// only the latest ones wait; the latest LOAD's answers count until the next.
TEST_F(OCMediaControlChannelTest, TheLoadsWaitingForAnAnswerAreFewAndRecent) {
  crvn::test::FakeMainLoop loop;
  receive(R"({"type":"MEDIA_STATUS","status":[]})");
  channel->loadMedia(kInfo);
  channel->loadMedia(kInfo);
  receive(R"({"type":"MEDIA_STATUS","requestId":1,"status":[]})");
  receive(R"({"type":"MEDIA_STATUS","requestId":2,"status":[]})");
  EXPECT_EQ(channel->pendingRequestCount(), 1u);
  for (int load = 0; load < 40; ++load) channel->loadMedia(kInfo);
  EXPECT_EQ(channel->pendingRequestCount(), OCMediaControlChannel::kMaxPendingRequests);
  loop.advance(OCMediaControlChannel::kPendingRequestLifetime);
  const int64_t latest = channel->loadMedia(kInfo);
  EXPECT_EQ(channel->pendingRequestCount(), 1u);
  const size_t loads = delegate->loads.size();
  receive(R"({"type":"MEDIA_STATUS","requestId":)" + std::to_string(latest) + R"(,"status":[]})");
  EXPECT_EQ(delegate->loads.size(), loads + 1);
}

// An answer to a request that no longer waits (answered, given up after a
// minute, crowded out by later ones) changes nothing, whatever it says: the
// user picked another file while the first was loading, and the receiver
// answers the cancelled LOAD a second time after the new one plays. Only the
// receiver's own statuses (request id 0) and answers to waiting requests move
// the state.
TEST_F(OCMediaControlChannelTest, AnAnswerToARequestThatNoLongerWaitsChangesNothing) {
  const std::vector<std::string> answers{
      R"({"type":"LOAD_CANCELLED","requestId":1})",
      R"({"type":"LOAD_FAILED","requestId":1})",
      R"({"type":"INVALID_REQUEST","requestId":1,"reason":"INVALID_MEDIA_SESSION_ID"})",
      R"({"type":"MEDIA_STATUS","requestId":1,"status":[]})",
      R"({"type":"MEDIA_STATUS","requestId":1,"status":[{"mediaSessionId":1,"playerState":"IDLE"}]})",
  };
  enum class NoLongerWaits { Answered, GivenUp, CrowdedOut };
  for (const auto why : {NoLongerWaits::Answered, NoLongerWaits::GivenUp, NoLongerWaits::CrowdedOut}) {
    for (const auto& answer : answers) {
      SCOPED_TRACE(answer + " (" + std::to_string(static_cast<int>(why)) + ")");
      crvn::test::FakeMainLoop loop;
      SetUp();
      channel->requestStatus();
      receive(R"({"type":"MEDIA_STATUS","requestId":1,"status":[]})");
      const int64_t first = channel->loadMedia(kInfo, true);
      ASSERT_EQ(first, 2);
      if (why == NoLongerWaits::GivenUp) loop.advance(OCMediaControlChannel::kPendingRequestLifetime);
      const int64_t second = channel->loadMedia(kInfo, true);
      if (why == NoLongerWaits::Answered) receive(R"({"type":"LOAD_CANCELLED","requestId":2})");
      receive(R"({"type":"MEDIA_STATUS","requestId":)" + std::to_string(second) +
              R"(,"status":[{"mediaSessionId":2,"playerState":"PLAYING"}]})");
      if (why == NoLongerWaits::CrowdedOut)
        for (size_t request = 0; request < OCMediaControlChannel::kMaxPendingRequests; ++request)
          channel->seekToTimeInterval(double(request));
      const auto before = channel->mediaStatus();
      const int updates = delegate->statusUpdates;
      const auto loadRequests = delegate->loadRequests;

      std::string late = answer;
      late.replace(late.find("\"requestId\":1"), 13, "\"requestId\":" + std::to_string(first));
      receive(late);
      EXPECT_EQ(channel->mediaStatus(), before);
      EXPECT_EQ(delegate->statusUpdates, updates);
      EXPECT_EQ(delegate->loadRequests, loadRequests);
      for (auto request : {&OCMediaControlChannel::stop, &OCMediaControlChannel::pause}) {
        ASSERT_GT(((*channel).*request)(), 0);
        EXPECT_EQ(lastSent()["mediaSessionId"], Value(2));
      }
      ASSERT_GT(channel->seekToTimeInterval(4), 0);
      EXPECT_EQ(lastSent()["mediaSessionId"], Value(2));
      // Answered twice, a PAUSE is still answered only once.
      const int64_t pause = channel->pause();
      receive(R"({"type":"MEDIA_STATUS","requestId":)" + std::to_string(pause) +
              R"(,"status":[{"mediaSessionId":2,"playerState":"PAUSED"}]})");
      receive(R"({"type":"INVALID_REQUEST","requestId":)" + std::to_string(pause) + "}");
      EXPECT_EQ(channel->mediaStatus()->playerState(), OCMediaPlayerState::PAUSED);
      EXPECT_EQ(channel->mediaStatus()->mediaSessionID(), 2);

      // The receiver's own status moves it.
      receive(R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":3,"playerState":"PLAYING"}]})");
      EXPECT_EQ(channel->mediaStatus()->mediaSessionID(), 3);
      delegate = std::make_shared<RecordingMediaDelegate>();
    }
  }
}

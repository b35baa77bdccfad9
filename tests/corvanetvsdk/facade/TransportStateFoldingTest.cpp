#include <algorithm>
#include <cmath>
#include <thread>

#include "corvanetvsdk/facade/CorvaneTV_DevicesAndMedia.h"
#include "tests/corvanetvsdk/facade/FacadeFixture.h"

using namespace crvn;
using namespace crvn::test;
using Calls = std::vector<std::string>;
using Facade = CorvaneTV_DevicesAndMedia;
using State = CRVNDeviceTransportState;

namespace {

class FoldingTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    if (IsSkipped()) return;
    renderer = std::make_shared<FamilyDevice>(neighbours.log, "tv", CRVNRendererType::DLNA, "GenericDLNA");
    neighbours.registry->setDevices({renderer});
    start();
    facade().transportStateObservable().observe(this, [this](const State&, const State& s) {
      announcements.push_back("transportState " + std::to_string(int(s)));
    });
    facade().trackPositionObservable().observe(this, [this](const double&, const double& p) {
      announcements.push_back("trackPosition " + std::to_string(p));
    });
    facade().relativePlaybackPositionObservable().observe(this, [this](const int32_t&, const int32_t& p) {
      announcements.push_back("relativePlaybackPosition " + std::to_string(p));
    });
    facade().deviceCountObservable().observe(this, [this](const int32_t&, const int32_t& n) {
      announcements.push_back("deviceCount " + std::to_string(n));
    });
  }
  static Facade& facade() { return Facade::sharedInstance(); }
  // A report of the Cast, Roku or receiver threads, posted from a thread of its own.
  void report(const char* name, Dict userInfo) {
    std::thread poster([&] {
      if (userInfo.empty())
        NotificationCenter::defaultCenter().post(Notification(name));
      else
        NotificationCenter::defaultCenter().post(Notification(name, std::move(userInfo)));
    });
    poster.join();
    loop.runUntilIdle();
  }
  static Dict castStatus(int64_t playerState, int64_t idleReason, double position,
                         std::optional<double> duration) {
    Dict info{{CRVNChromecastRendererState, Dict{{kCastMediaStatusPlayerStateKey, playerState},
                                                 {kCastMediaStatusIdleReasonKey, idleReason},
                                                 {kCastMediaStatusStreamPositionKey, position}}}};
    if (duration) info.set(CRVNChromecastCurrentMediaDuration, *duration);
    return info;
  }
  std::shared_ptr<FakeRenderer> rendererOfTV() { return neighbours.registry->rendererOf("tv"); }
  // The renderer engine's report of a state change, delivered through the bus.
  void rendererReport(const std::shared_ptr<FakeRenderer>& r) {
    CRVNNotifications::Post(CRVN_DEVICE_STATE_CHANGED, std::static_pointer_cast<CRVNRenderer>(r));
    loop.runUntilIdle();
  }

  std::shared_ptr<FamilyDevice> renderer;
  std::vector<std::string> announcements;  // main queue only
};

}  // namespace

TEST_F(FoldingTest, TheCreationStateIsStoppedTierFourNoDevices) {
  EXPECT_EQ(facade().transportState(), State::Stopped);
  EXPECT_EQ(facade().qualityTier(), 4);
  EXPECT_EQ(facade().deviceCount(), 0);  // the registry's list counts from its next change
  EXPECT_FALSE(facade().playbackCompleted());
  EXPECT_FALSE(facade().playbackRequested());
  EXPECT_EQ(calls(), Calls{"registry setAutoplay 0"});
}

TEST_F(FoldingTest, ARendererStateIsWrittenOneMainQueueStepLaterAndMarksRequests) {
  struct Case {
    CRVNTransportState reported;
    State expected;
    bool requested;
  };
  const Case cases[] = {
      {CRVNTransportState::Stopped, State::Stopped, false},
      {CRVNTransportState::Playing, State::Playing, true},
      {CRVNTransportState::Paused, State::Paused, true},
      {CRVNTransportState::Transitioning, State::Transitioning, true},
      {CRVNTransportState::NoMediaPresent, State::NoMediaPresent, false},
      {CRVNTransportState::Buffering, State::Buffering, true},
      {CRVNTransportState(9), State::Undefined, false},
  };
  for (const Case& c : cases) {
    // Reset the request mark through a completed playback.
    facade().copyState(CRVNTransportState::Stopped);
    loop.runUntilIdle();
    NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
    facade().copyState(c.reported);
    EXPECT_EQ(facade().transportState(), State::Stopped);
    loop.runUntilIdle();
    EXPECT_EQ(facade().transportState(), c.expected) << int(c.reported);
    EXPECT_EQ(facade().playbackRequested(), c.requested) << int(c.reported);
  }
}

TEST_F(FoldingTest, StoppedContentAfterARequestedPlaybackCompletesIt) {
  facade().copyState(CRVNTransportState::Playing);
  loop.runUntilIdle();
  NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
  EXPECT_FALSE(facade().playbackCompleted());  // still playing
  facade().copyState(CRVNTransportState::Stopped);
  loop.runUntilIdle();
  NotificationCenter::defaultCenter().post(Notification(CRVNDidStopPlayingContent));
  EXPECT_TRUE(facade().playbackCompleted());
  EXPECT_FALSE(facade().playbackRequested());
  // A play resets it.
  Facade::playMediaFromExtension("mirror://RizEvuzed", renderer, false);
  EXPECT_FALSE(facade().playbackCompleted());
}

TEST_F(FoldingTest, TheCurrentRenderersReportsGivePositionAndDuration) {
  struct Case {
    std::string alias;
    double trackDuration, trackPosition;
    int64_t resourceDuration;
    double duration;
    int32_t relative;
  };
  const Case cases[] = {
      {"ToshibaTV", 90000, 45, 0, 90, 50},
      {"GenericDLNA", 200, 50, 0, 200, 25},
      {"GenericDLNA", 0, 30, 120, 120, 25},
      {"GenericDLNA", 0, 30, 0, 0, 0},
  };
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("tv", false));
  for (const Case& c : cases) {
    renderer->setAlias(c.alias);
    rendererOfTV()->playItem("http://10.0.0.2/a.mp4", c.resourceDuration);
    rendererOfTV()->report("PLAYING", c.trackDuration, c.trackPosition);
    announcements.clear();
    rendererReport(rendererOfTV());
    EXPECT_EQ(facade().duration(), c.duration) << c.alias << " " << c.trackDuration;
    EXPECT_EQ(facade().trackPosition(), c.trackPosition);
    EXPECT_EQ(facade().relativePlaybackPosition(), c.relative);
    EXPECT_EQ(facade().transportState(), State::Playing);
    // The relative position is announced on every report.
    EXPECT_NE(std::find(announcements.begin(), announcements.end(),
                        "relativePlaybackPosition " + std::to_string(c.relative)),
              announcements.end());
  }
}

// The renderer of a TV chosen before reports nothing of the current play,
// whose state its report would otherwise end.
TEST_F(FoldingTest, AReportOfARendererThatIsNotCurrentChangesNothing) {
  auto other = std::make_shared<FamilyDevice>(neighbours.log, "other", CRVNRendererType::DLNA);
  neighbours.registry->setDevices({renderer, other});
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("tv", false));
  rendererOfTV()->playItem("http://10.0.0.2/b.mp4", 0);
  rendererOfTV()->report("PLAYING", 100, 10);
  rendererReport(rendererOfTV());
  ASSERT_EQ(facade().transportState(), State::Playing);
  auto r = neighbours.registry->rendererOf("other");
  r->playItem("http://10.0.0.2/a.mp4", 0);
  for (const char* state : {"PAUSED_PLAYBACK", "STOPPED"}) {
    r->report(state, 50, 40);
    rendererReport(r);
    EXPECT_EQ(facade().transportState(), State::Playing) << state;
    EXPECT_EQ(facade().trackPosition(), 10) << state;
  }
}

// A Cast failure that names a TV other than the current one (the owed stop
// of a TV played to before, or a copy listed beside the current TV: its uuid
// at another host) stops nothing of the current play.
TEST_F(FoldingTest, ACastFailureOfAnotherTVStopsNothingOfTheCurrentPlay) {
  renderer->setHost("10.0.0.5");
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("tv", false));
  const struct {
    const char* uuid;
    const char* host;
    bool stops;
  } cases[] = {{"cafe-0001", "", false},   {"cafe-0001", "10.0.0.5", false},
               {"tv", "10.0.0.66", false}, {"tv", "10.0.0.5", true},
               {"tv", "", true},           {"", "", true}};
  for (const auto& c : cases) {
    neighbours.log.clear();
    report(CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
           Dict{{CRVNChromecastFailureReasonKey, 2},
                {CRVNChromecastFailureAlertHeader, "Den may still be playing"},
                {CRVNChromecastFailureDeviceUUID, c.uuid},
                {CRVNChromecastFailureDeviceHost, c.host},
                {CRVNChromecastFailureDeviceLost, false}});
    const Calls made = calls();
    EXPECT_EQ(std::find(made.begin(), made.end(), "HLS stopScreenGrabbing") != made.end(), c.stops)
        << c.uuid << " at " << c.host;
  }
}

TEST_F(FoldingTest, VolumeAndMuteFollowTheRenderingControlAndTheCurrentRenderer) {
  ASSERT_TRUE(neighbours.registry->setCurrentDeviceWithUUID("tv", false));
  auto r = rendererOfTV();
  r->playItem("http://10.0.0.2/a.mp4", 0);
  r->volume_ = 0.5f;
  r->mute_ = true;
  CRVNNotifications::Post(CRVN_DEVICE_STATE_RENDERING_CONTROL_CHANGED,
                          std::static_pointer_cast<CRVNRenderer>(r));
  loop.runUntilIdle();
  EXPECT_EQ(facade().volume(), 0.5f);
  EXPECT_TRUE(facade().mute());
  r->mute_ = false;
  neighbours.registry->muteChanged();
  EXPECT_FALSE(facade().mute());
}

TEST_F(FoldingTest, CastStatusesFoldByPlayerStateAndIdleReason) {
  struct Case {
    int64_t playerState, idleReason;
    State expected;
    bool completed, grabbingStopped;
  };
  const Case cases[] = {
      {2, 0, State::Playing, false, false},   {3, 0, State::Paused, false, false},
      {4, 0, State::Buffering, false, false}, {1, 0, State::Undefined, false, false},
      {1, 1, State::Stopped, true, true},     {1, 4, State::Stopped, false, true},
      {0, 0, State::Undefined, false, false},
  };
  for (const Case& c : cases) {
    report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia, castStatus(2, 0, 0, 0));
    facade().changePlaybackCompleted(false);
    neighbours.log.clear();
    report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia,
           castStatus(c.playerState, c.idleReason, 150, 100));
    EXPECT_EQ(facade().transportState(), c.expected) << c.playerState << "/" << c.idleReason;
    EXPECT_EQ(facade().playbackCompleted(), c.completed) << c.playerState << "/" << c.idleReason;
    EXPECT_EQ(calls() == Calls{"HLS stopScreenGrabbing"}, c.grabbingStopped)
        << c.playerState << "/" << c.idleReason;
    EXPECT_EQ(facade().trackPosition(), 150);
    EXPECT_EQ(facade().duration(), 100);
    EXPECT_EQ(facade().relativePlaybackPosition(), 150);
  }
  // A state that did not change does nothing more.
  neighbours.log.clear();
  report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia, castStatus(0, 0, 150, 100));
  EXPECT_TRUE(calls().empty());
}

TEST_F(FoldingTest, ACastSessionEndWithoutUserInformationStopsAndAnnouncesAlways) {
  announcements.clear();
  neighbours.log.clear();
  report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia, {});
  EXPECT_EQ(announcements, (Calls{"transportState 3", "trackPosition " + std::to_string(0.0),
                                  "relativePlaybackPosition 0"}));
  EXPECT_EQ(calls(), Calls{"HLS stopScreenGrabbing"});
  // User information without either key changes nothing.
  announcements.clear();
  report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia, Dict{{"other", 1}});
  EXPECT_TRUE(announcements.empty());
}

TEST_F(FoldingTest, CastImageStatesAndReportsWithoutAPosterInThisProgram) {
  struct Case {
    int64_t image;
    State expected;
  };
  for (const Case& c : {Case{1, State::Stopped}, Case{2, State::Playing}, Case{3, State::Paused},
                        Case{4, State::Buffering}, Case{7, State::Undefined}}) {
    report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia,
           Dict{{CRVNChromecastRendererStateForImage, c.image}});
    EXPECT_EQ(facade().transportState(), c.expected) << c.image;
  }
  report(CRVNChromecastRendererVolumeChangedNotificationForDeviceAndMedia,
         Dict{{CRVNChromecastVolumeLevel, 0.75}, {CRVNChromecastMuteStatus, true}});
  EXPECT_EQ(facade().volume(), 0.75f);
  EXPECT_TRUE(facade().mute());
  report(CRVNChromecastRendererStateChangedNotificationForDeviceAndMedia, castStatus(2, 0, 10, 40));
  report(CRVNChromecastMediaPlaybackProgressNotificationForDeviceAndMedia,
         Dict{{CRVNChromecastCurrentMediaDuration, 20.0}});
  EXPECT_EQ(facade().trackPosition(), 20);
  EXPECT_EQ(facade().relativePlaybackPosition(), 50);
  report(CRVNChromecastRendererImagePlaybackCompletedNotificationForDeviceAndMedia, Dict{{"x", 1}});
  EXPECT_EQ(facade().transportState(), State::Playing);
  EXPECT_TRUE(facade().playbackCompleted());
}

TEST_F(FoldingTest, ACastPlaybackFailureAlertsAHostThatDoesNotShowItsOwn) {
  struct Case {
    bool answersShow, showsItself, answersAlert;
    Calls expected;
  };
  const Case cases[] = {
      {true,
       false,
       true,
       {"host showSDKAlertForType 2",
        "host alert 7 Playback Error / Failed to load requested item [lost cafe-0001]",
        "HLS stopScreenGrabbing"}},
      {true, true, true, {"host showSDKAlertForType 2", "HLS stopScreenGrabbing"}},
      {false, false, true, {"HLS stopScreenGrabbing"}},
      {true, false, false, {"host showSDKAlertForType 2", "HLS stopScreenGrabbing"}},
  };
  for (const Case& c : cases) {
    host.answers.clear();
    if (c.answersShow) host.answers.push_back(CorvaneTVDelegateMember::showSDKAlertForType);
    if (c.answersAlert) host.answers.push_back(CorvaneTVDelegateMember::alertFromSDK);
    host.showsAlertsItself = c.showsItself;
    neighbours.log.clear();
    report(CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
           Dict{{CRVNChromecastFailureReasonKey, 2},
                {CRVNChromecastFailureAlertHeader, "Playback Error"},
                {CRVNChromecastFailureAlertMessage, "Failed to load requested item"},
                {CRVNChromecastFailureDeviceUUID, "cafe-0001"}});
    EXPECT_EQ(calls(), c.expected);
  }
}

// A start the receiver did not bring to playing is no loss of the device: its
// alert names the device but stays until the user closes it.
TEST_F(FoldingTest, ACastStartThatDidNotPlayAlertsWithoutALoss) {
  host.answers = {CorvaneTVDelegateMember::showSDKAlertForType, CorvaneTVDelegateMember::alertFromSDK};
  host.showsAlertsItself = false;
  for (const bool lost : {true, false}) {
    neighbours.log.clear();
    report(CRVNChromecastRendererPlaybackFailureNotificationForDeviceAndMedia,
           Dict{{CRVNChromecastFailureReasonKey, 2},
                {CRVNChromecastFailureAlertHeader, "Den did not start playing"},
                {CRVNChromecastFailureAlertMessage, "Try again"},
                {CRVNChromecastFailureDeviceUUID, "cafe-0001"},
                {CRVNChromecastFailureDeviceLost, lost}});
    EXPECT_EQ(calls(), (Calls{"host showSDKAlertForType 2",
                              std::string("host alert 7 Den did not start playing / Try again") +
                                  (lost ? " [lost cafe-0001]" : ""),
                              "HLS stopScreenGrabbing"}));
  }
}

TEST_F(FoldingTest, ReceiverStatusWordsFoldIntoTheState) {
  struct Case {
    const char* status;
    State expected;
    bool completed;
  };
  const Case cases[] = {
      {"playing", State::Playing, false},     {"paused", State::Paused, false},
      {"stopped", State::Stopped, false},     {"buffering", State::Buffering, false},
      {"finished", State::Stopped, true},     {"error", State::Stopped, false},
      {"none", State::NoMediaPresent, false}, {"dancing", State::Undefined, false},
  };
  for (const char* notification : {CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia,
                                   CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia,
                                   CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia}) {
    for (const Case& c : cases) {
      report(notification, Dict{{"status", "playing"}, {"duration", 100.0}, {"position", 1.0}});
      facade().changePlaybackCompleted(false);
      neighbours.log.clear();
      report(notification, Dict{{"status", c.status}, {"duration", 100.0}, {"position", 150.0}});
      EXPECT_EQ(facade().transportState(), c.expected) << notification << " " << c.status;
      EXPECT_EQ(facade().playbackCompleted(), c.completed) << notification << " " << c.status;
      EXPECT_EQ(calls() == Calls{"HLS stopScreenGrabbing"}, c.expected == State::Stopped) << c.status;
      EXPECT_EQ(facade().relativePlaybackPosition(), 150);
    }
  }
}

TEST_F(FoldingTest, ReceiverReportsKeepWhatTheyDoNotCarryRokuReportsDoNot) {
  report(CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia,
         Dict{{"status", "playing"}, {"duration", 80.0}, {"position", 20.0}, {"tier", 2}});
  EXPECT_EQ(facade().qualityTier(), 2);
  report(CRVNLGTVWSMediaPlaybackProgressNotificationForDeviceAndMedia, Dict{{"status", "playing"}});
  EXPECT_EQ(facade().qualityTier(), 2);
  EXPECT_EQ(facade().duration(), 80);
  EXPECT_EQ(facade().trackPosition(), 20);
  report(CRVNRokuMediaPlaybackProgressNotificationForDeviceAndMedia,
         Dict{{"status", "playing"}, {"session", "s1"}});
  EXPECT_EQ(facade().duration(), 0);
  EXPECT_EQ(facade().trackPosition(), 0);
  EXPECT_EQ(facade().relativePlaybackPosition(), 0);
}

TEST_F(FoldingTest, ReportsFromOtherThreadsAreAppliedOnTheMainQueue) {
  std::thread poster([] {
    NotificationCenter::defaultCenter().post(
        Notification(CRVNWSMediaPlaybackProgressNotificationForDeviceAndMedia, Dict{{"status", "playing"}}));
  });
  poster.join();
  EXPECT_EQ(facade().transportState(), State::Stopped);
  loop.runUntilIdle();
  EXPECT_EQ(facade().transportState(), State::Playing);
}

TEST_F(FoldingTest, TheDeviceCountFollowsAvailabilityReportsAndTheRegistryAndNeverGoesBelowZero) {
  struct Step {
    const char* notification;  // none: the registry's list changes
    bool withUserInfo;
    int32_t expected;
  };
  const Step steps[] = {
      {CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia, false, 0},
      {CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia, false, 0},
      {RokuAvailabilityChangedNotificationForDeviceAndMedia, true, 1},
      {CRVNChromecastRendererAvailabilityChangedNotificationForDeviceAndMedia, true, 2},
      {nullptr, false, 3},
      {RokuAvailabilityChangedNotificationForDeviceAndMedia, false, 2},
  };
  for (const Step& step : steps) {
    announcements.clear();
    if (step.notification)
      report(step.notification, step.withUserInfo ? Dict{{"device", "x"}} : Dict{});
    else
      neighbours.registry->setDevices({renderer, renderer, renderer});
    EXPECT_EQ(facade().deviceCount(), step.expected);
    EXPECT_EQ(announcements, Calls{"deviceCount " + std::to_string(step.expected)});  // announced every time
  }
}

TEST_F(FoldingTest, TheRelativePositionIsAWholePercentOfTheDuration) {
  struct Case {
    double position, duration;
    int32_t expected;
  };
  const Case cases[] = {
      {150, 100, 150},       {50, 0, 0}, {33.3, 100, 33}, {-10, 100, -10}, {1e12, 1, 2147483647},
      {std::nan(""), 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Facade::relativePlaybackPositionForPostion(c.position, c.duration), c.expected) << c.position;
}

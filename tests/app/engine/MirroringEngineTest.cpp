#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/engine/FFmpegfMuxer.h"
#include "app/engine/SDKAlertNotification.h"
#include "app/engine/SampleProcessor.h"
#include "platform/capture/DisplayList.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/ChromecastController.h"
#include "tests/app/engine/EngineFixture.h"
#include "tests/support/Xvfb.h"

namespace crvn::enginetest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Type = CRVNRendererType;

class MirroringEngineTest : public EngineFixture {};

// ---- the watchdog ----

struct WatchdogCase {
  const char* name;
  std::string alias;
  Type type;
  std::string productCap;
  bool reportsPlaying;
  int pullsUntil;      // the television pulls once a second up to this second (0: never)
  int positionsUntil;  // and reports its position once a second up to this one
  int expectedCode;
  int quietUntil;  // no report up to this second; the report comes by the next
};

TEST_F(MirroringEngineTest, TheWatchdogStopsASilentTelevisionWithExactlyOneCode) {
  const WatchdogCase cases[] = {
      // Position reports stop after 5; pulls go on: 31 s later.
      {"positions", "CAST", Type::Chromecast, "", true, 200, 5, 101, 35},
      // Pulls stop after 5 s (4 position reports only): 31 s later.
      {"requests", "CAST", Type::Chromecast, "", true, 5, 4, 102, 35},
      // No pull at all: after 40 s.
      {"no request", "CAST", Type::Chromecast, "", true, 0, 0, 103, 40},
      // Pulls, no Playing: after 40 s.
      {"not playing", "CAST", Type::Chromecast, "", false, 200, 0, 104, 40},
      {"not playing, Samsung 2013", "SamsungTV", Type::DLNA, "Y2013,UHD", false, 200, 0, 104, 60},
      {"not playing, Samsung", "SamsungTV", Type::DLNA, "Y2014", false, 200, 0, 104, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.codes.clear();
    currentDevice(c.alias, c.type, c.productCap);
    engine->startMirroring();
    loop.runUntilIdle();
    ASSERT_EQ(state(), kStarting);
    ASSERT_TRUE(engine->hasActivityCheckTimer());
    if (c.reportsPlaying) {
      reportTransportState(CRVNDeviceTransportState::Playing);
      ASSERT_EQ(state(), kMirroring);
    } else {
      reportTransportState(CRVNDeviceTransportState::Buffering);  // loading, never playing
      ASSERT_EQ(state(), kStarting);
    }
    for (int t = 1; t <= c.quietUntil + 1; ++t) {
      loop.advance(seconds(1));
      if (t <= c.quietUntil) {
        ASSERT_TRUE(errors.codes.empty()) << "at " << t << " s";
      }
      if (t <= c.pullsUntil) tvPull();
      if (t <= c.positionsUntil) facade().trackPositionObservable().set(double(t));
    }
    EXPECT_EQ(errors.codes, std::vector<int>{c.expectedCode});
    EXPECT_EQ(state(), kIdle);
    EXPECT_FALSE(engine->hasActivityCheckTimer());
    loop.advance(seconds(120));
    EXPECT_EQ(errors.codes, std::vector<int>{c.expectedCode});
    reportTransportState(CRVNDeviceTransportState::Stopped);
  }
}

// The TV falls silent and the device layer tells its loss: the watchdog's
// stop (no pull, no position report for 30 s) is that TV's being out of
// reach. The engine then stops with its own code and raises the device
// layer's alert of the lost TV again, as a loss that is not connected again,
// instead of the failed playback; a TV that answers again but has not asked
// for the picture since is not away: the alert says that the mirroring
// stopped. Nothing is raised once the TV, back, has asked for the picture
// again, nor for the loss of another TV. A copy listed beside the TV (its
// uuid at another host) is another TV, as the window knows it: neither its
// loss nor its answering again touches the TV's lost state.
TEST_F(MirroringEngineTest, AWatchdogStopWhileTheTVIsLostIsToldInTheLostTVsWords) {
  static constexpr const char* kGone = "CAST TV is no longer available";
  static constexpr const char* kStopped = "Mirroring to CAST TV stopped";
  const struct {
    const char* name;
    bool ofThisTV;
    int backAt;  // the second the device layer says it answers again (0: never)
    bool pullsAfterBack;
    int expectedCode;
    const char* raisedTitle;             // of the alert the engine raises, if any
    const char* lostHost = "10.77.0.9";  // the current TV's
    const char* backHost = "10.77.0.9";
  } cases[] = {
      {"lost, never back", true, 0, false, int(MirroringErrorCode::tvOutOfReach), kGone},
      {"lost, back, no pull since", true, 20, false, int(MirroringErrorCode::tvOutOfReach), kStopped},
      {"lost, back, pulls again", true, 8, true, int(MirroringErrorCode::tvDataRequestsStopped), nullptr},
      {"another TV lost", false, 0, false, int(MirroringErrorCode::tvDataRequestsStopped), nullptr},
      {"a copy beside it lost", true, 0, false, int(MirroringErrorCode::tvDataRequestsStopped), nullptr,
       "10.77.0.20"},
      {"lost, a copy beside it back, buffered pulls", true, 8, true, int(MirroringErrorCode::tvOutOfReach),
       kGone, "10.77.0.9", "10.77.0.20"},
      {"lost, named without a host, back", true, 8, true, int(MirroringErrorCode::tvDataRequestsStopped),
       nullptr, "", ""}};
  std::vector<Dict> alerts;
  NotificationCenter::defaultCenter().addObserver(
      &alerts, SDKAlertNotification, nullptr, [&](const Notification& n) { alerts.push_back(n.userInfo()); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.codes.clear();
    alerts.clear();
    currentDevice("CAST", Type::Chromecast);
    const auto lost =
        CRVNAlertSubject::lostDevice(c.ofThisTV ? "dev-CAST" : "dev-other", "CAST TV", c.lostHost);
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Playing);
    int lastPull = 0;
    for (int t = 1; t <= 80 && errors.codes.empty(); ++t) {
      loop.advance(seconds(1));
      if (t <= 5 || (c.pullsAfterBack && t > c.backAt && t <= c.backAt + 5)) {
        tvPull();
        lastPull = t;
      }
      if (t <= 4) facade().trackPositionObservable().set(double(t));
      if (t == 6)
        engine->alertFromSDK("CAST TV is no longer available", "Please make sure the TV is switched on.",
                             kSDKAlertTypePlaybackFailure, lost);
      if (t == c.backAt) {
        auto back = lost;
        back.deviceHost = c.backHost;
        engine->deviceAnswersAgain(back);
      }
    }
    EXPECT_EQ(errors.codes, std::vector<int>{c.expectedCode}) << "the last pull at " << lastPull << " s";
    EXPECT_EQ(state(), kIdle);
    // The alerts after the device layer's at 6 s are the engine's own.
    const std::vector<Dict> raised(alerts.begin() + std::min<size_t>(alerts.size(), 1), alerts.end());
    if (c.raisedTitle) {
      const bool gone = c.raisedTitle == kGone;
      ASSERT_EQ(raised.size(), 1u);
      EXPECT_EQ(raised[0].find(kSDKAlertTitleKey)->stringOr(""), c.raisedTitle);
      EXPECT_EQ(
          raised[0].find(kSDKAlertMessageKey)->stringOr(""),
          gone ? "Please make sure the TV is switched on." : ChromecastController::kMirroringStoppedMessage);
      EXPECT_EQ(raised[0].find(kSDKAlertTypeKey)->intOr(0),
                gone ? kSDKAlertTypeDevice : kSDKAlertTypePlaybackFailure);
      EXPECT_EQ(raised[0].find(kSDKAlertKindKey)->intOr(0),
                int(gone ? CRVNAlertSubject::Kind::deviceLost : CRVNAlertSubject::Kind::general));
      EXPECT_EQ(raised[0].find(kSDKAlertDeviceUUIDKey)->stringOr(""), "dev-CAST");
    } else {
      EXPECT_TRUE(raised.empty());
    }
    reportTransportState(CRVNDeviceTransportState::Stopped);
  }
  NotificationCenter::defaultCenter().removeObserver(&alerts);
}

TEST_F(MirroringEngineTest, PositionReportsBeforeAnyDataRequestAreNotCounted) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  for (int t = 1; t <= 5; ++t) facade().trackPositionObservable().set(double(t));
  EXPECT_EQ(engine->trackPositionUpdatesCount(), 0u);
  tvPull();
  facade().trackPositionObservable().set(6.0);
  EXPECT_EQ(engine->trackPositionUpdatesCount(), 1u);
}

TEST_F(MirroringEngineTest, AWatchdogSetUpAfterItsMirroringStoppedNeverRuns) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  engine->stopMirroring();  // before the timer's set-up task has run
  loop.runUntilIdle();
  EXPECT_FALSE(engine->hasActivityCheckTimer());
  loop.advance(seconds(100));
  EXPECT_TRUE(errors.codes.empty());
  EXPECT_EQ(state(), kIdle);
}

// ---- start ----

TEST_F(MirroringEngineTest, CaptureFailuresAreReportedAtOnceAndTearEverythingDown) {
  const struct {
    CaptureStartResult result;
    int code;
  } cases[] = {{CaptureStartResult::ScreenCaptureFailed, 106}, {CaptureStartResult::AudioCaptureFailed, 107}};
  currentDevice("CAST", Type::Chromecast);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    errors.codes.clear();
    maker->captureStartResult = c.result;
    const int stops = maker->captureStops;
    engine->startMirroring();
    EXPECT_EQ(errors.codes, std::vector<int>{c.code});  // before anything else runs
    EXPECT_EQ(state(), kIdle);
    EXPECT_EQ(maker->captureStops, stops + 1);
    EXPECT_EQ(engine->captureEngine(), nullptr);
    EXPECT_EQ(engine->currentSampleProcessor(), nullptr);
    loop.advance(seconds(60));
    EXPECT_EQ(registry->playlists(), 0);  // the device layer was not asked to play
    EXPECT_FALSE(engine->hasActivityCheckTimer());
    EXPECT_EQ(errors.codes, std::vector<int>{c.code});
  }
}

// The real capture cannot start on the X display: the report names the
// display's colour depth when that is why (the capture reads only 24- and
// 32-bit colour), and no depth for another cause (no X server).
TEST_F(MirroringEngineTest, AScreenCaptureFailureNamesTheColourDepthThatCannotBeRead) {
  const struct {
    const char* name;
    uint32_t depth;  // of the X server; 0: none answers at $DISPLAY
  } cases[] = {{"16-bit colour", 16}, {"8-bit colour", 8}, {"no X server", 0}};
  currentDevice("CAST", Type::Chromecast);
  maker->startsRealCapture = true;
  std::optional<std::string> testDisplay;
  if (const char* display = getenv("DISPLAY")) testDisplay = display;
  const uint32_t source = engine->capturedDisplayID();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test::Xvfb> xvfb;
    if (c.depth != 0) {
      xvfb = std::make_unique<test::Xvfb>(1280, 720, c.depth);
      ASSERT_TRUE(xvfb->running()) << xvfb->error();
    } else {
      setenv("DISPLAY", ":59999", 1);
    }
    engine->setCapturedDisplayID(DisplayList::mainDisplayID());
    errors.codes.clear();
    errors.displayDepths.clear();
    engine->startMirroring();
    EXPECT_EQ(errors.codes, std::vector<int>{106});
    EXPECT_EQ(errors.displayDepths, std::vector<int>{int(c.depth)});
    EXPECT_EQ(state(), kIdle);
  }
  engine->setCapturedDisplayID(source);
  if (testDisplay)
    setenv("DISPLAY", testDisplay->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

TEST_F(MirroringEngineTest, StartingWithoutADeviceReturnsToIdleAndReports) {
  engine->startMirroring();
  EXPECT_EQ(errors.codes, std::vector<int>{int(MirroringErrorCode::noTargetDevice)});
  EXPECT_EQ(state(), kIdle);
  EXPECT_EQ(maker->captureStarts, 0);
  loop.advance(seconds(60));
  EXPECT_EQ(errors.codes.size(), 1u);
}

TEST_F(MirroringEngineTest, ACastDeviceGetsTheStreamURLAndNoMuxerAtStart) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  EXPECT_EQ(registry->playlists(), 1);
  EXPECT_EQ(maker->captureStarts, 1);
  EXPECT_NE(engine->currentSampleProcessor(), nullptr);
  EXPECT_NE(engine->captureEngine(), nullptr);
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);
  EXPECT_FALSE(engine->isDisabledKVO());
}

// ---- stop and teardown ----

TEST_F(MirroringEngineTest, ARokuStopReachesIdleFourSecondsAfterStoppedACastStopAtOnce) {
  const struct {
    std::string alias;
    Type type;
    bool delayed;
  } cases[] = {{"ROKU", Type::Roku, true}, {"CAST", Type::Chromecast, false}, {"SonyTV", Type::DLNA, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    currentDevice(c.alias, c.type);
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Playing);
    ASSERT_EQ(state(), kMirroring);
    const int stops = registry->stops();
    engine->stopMirroring();
    EXPECT_EQ(registry->stops(), stops + 1);
    EXPECT_EQ(state(), kStopping);
    loop.runUntilIdle();  // the television reports Stopped
    ASSERT_EQ(facade().transportState(), CRVNDeviceTransportState::Stopped);
    if (c.delayed) {
      EXPECT_EQ(state(), kStopping);
      loop.advance(milliseconds(3999));
      EXPECT_EQ(state(), kStopping);
      loop.advance(milliseconds(1));
    }
    EXPECT_EQ(state(), kIdle);
    EXPECT_EQ(engine->captureEngine(), nullptr);
    loop.advance(seconds(10));
    EXPECT_TRUE(errors.codes.empty());
  }
}

// A stop request while idle asks the device layer only when its facade does
// not report Stopped, and the self-teardown ends it 6 s later. During a start
// the facade's Stopped is that of an earlier playback while the start's own
// request is under way: it is stopped all the same, and as the television
// never played, the capture ends at once, whatever the alias.
TEST_F(MirroringEngineTest, AStopWhileTheFacadeReportsStoppedAsksTheDeviceLayerOnlyDuringAStart) {
  const struct {
    const char* name;
    std::string alias;
    Type type;
    bool starting;
  } cases[] = {{"idle", "CAST", Type::Chromecast, false},
               {"starting", "CAST", Type::Chromecast, true},
               {"starting", "ROKU", Type::Roku, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.alias);
    currentDevice(c.alias, c.type);
    registry->reportsStoppedOnStop = false;
    if (c.starting) {
      engine->startMirroring();
      loop.runUntilIdle();
      ASSERT_EQ(state(), kStarting);
      ASSERT_NE(engine->captureEngine(), nullptr);
    }
    ASSERT_EQ(facade().transportState(), CRVNDeviceTransportState::Stopped);
    const int stops = registry->stops();
    const int captureStops = maker->captureStops;
    bool completed = false;
    engine->stopMirroringWithCompletionBlock([&] { completed = true; });
    EXPECT_EQ(registry->stops(), stops + (c.starting ? 1 : 0));
    if (c.starting) {
      loop.advance(c.alias == "ROKU" ? seconds(4) : seconds(0));
      EXPECT_EQ(state(), kIdle);
      EXPECT_EQ(engine->captureEngine(), nullptr);
      EXPECT_EQ(maker->captureStops, captureStops + 1);
      EXPECT_FALSE(engine->hasActivityCheckTimer());
      loop.runUntilIdle();
      EXPECT_TRUE(completed);
    } else {
      loop.advance(milliseconds(5999));
      EXPECT_EQ(state(), kStopping);
      loop.advance(milliseconds(1));
      EXPECT_EQ(state(), kIdle);
    }
    loop.advance(seconds(10));
    EXPECT_EQ(state(), kIdle);
    EXPECT_TRUE(errors.codes.empty());
    registry->reportsStoppedOnStop = true;
  }
}

TEST_F(MirroringEngineTest, ARestartDuringAPendingDelayedTeardownSurvives) {
  currentDevice("ROKU", Type::Roku);
  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  engine->stopMirroring();
  loop.runUntilIdle();  // Stopped: the teardown is due in 4 s, the self-teardown in 6 s
  loop.advance(seconds(1));
  ASSERT_EQ(state(), kStopping);

  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  ASSERT_EQ(state(), kMirroring);
  const int captureStops = maker->captureStops;
  for (int t = 0; t < 10; ++t) {
    loop.advance(seconds(1));
    tvPull();
  }
  EXPECT_EQ(state(), kMirroring);
  EXPECT_TRUE(engine->hasActivityCheckTimer());
  EXPECT_NE(engine->captureEngine(), nullptr);
  EXPECT_EQ(maker->captureStops, captureStops);
  EXPECT_TRUE(errors.codes.empty());
}

// The TV is slow to confirm a stop, and the user starts again: before the
// earlier mirroring's teardown (a start through the engine's interface) or
// after its self-teardown. The start is the new mirroring: what the earlier
// one still awaits (the TV's Stopped, its self-teardown) never touches it; it
// has a capture of its own and plays once the TV says so.
TEST_F(MirroringEngineTest, AStartRightAfterAStopIsTheNewMirroring) {
  const struct {
    const char* name;
    std::string alias;
    Type type;
    bool tornDown;  // the start comes after the self-teardown
  } cases[] = {{"during the stop", "CAST", Type::Chromecast, false},
               {"during the stop", "ROKU", Type::Roku, false},
               {"after the self-teardown", "CAST", Type::Chromecast, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.alias);
    errors.codes.clear();
    currentDevice(c.alias, c.type);
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Playing);
    ASSERT_EQ(state(), kMirroring);
    const auto earlier = engine->captureEngine();
    registry->reportsStoppedOnStop = false;
    bool completed = false;
    engine->stopMirroringWithCompletionBlock([&] { completed = true; });
    ASSERT_EQ(state(), kStopping);
    if (c.tornDown) {
      loop.advance(MirroringEngine::kSelfTeardownDelay);
      ASSERT_EQ(state(), kIdle);
      loop.runUntilIdle();
      ASSERT_TRUE(completed);
    }
    const int captureStops = maker->captureStops;

    engine->startMirroring();
    loop.runUntilIdle();
    EXPECT_EQ(state(), kStarting);
    ASSERT_NE(engine->captureEngine(), nullptr);
    EXPECT_NE(engine->captureEngine(), earlier);
    EXPECT_EQ(maker->captureStops, captureStops + (c.tornDown ? 0 : 1));
    // The TV confirms the earlier stop, then plays the new mirroring.
    reportTransportState(CRVNDeviceTransportState::Stopped);
    loop.runUntilIdle();
    EXPECT_EQ(state(), kStarting);
    reportTransportState(CRVNDeviceTransportState::Playing);
    EXPECT_EQ(state(), kMirroring);
    for (int t = 0; t < 10; ++t) {
      loop.advance(seconds(1));
      tvPull();
    }
    EXPECT_EQ(state(), kMirroring);
    EXPECT_TRUE(engine->hasActivityCheckTimer());
    EXPECT_EQ(maker->captureStops, captureStops + (c.tornDown ? 0 : 1));
    // The new start replaced what was to follow the stop.
    EXPECT_EQ(completed, c.tornDown);
    EXPECT_TRUE(errors.codes.empty());
    registry->reportsStoppedOnStop = true;
    engine->stopMirroring();
    loop.advance(seconds(10));
    ASSERT_EQ(state(), kIdle);
  }
}

// A start while the TV has not confirmed the earlier stop, during that stop
// or after its self-teardown. A TV that does not take the new start says so
// (the device layer's failure naming it, as a Cast sender tells a refusal)
// with a Stopped: that ends the start at once, before or after the earlier
// stop's confirmation. That confirmation alone, which comes with no such
// word, still leaves the new mirroring starting until the TV plays it.
TEST_F(MirroringEngineTest, ARefusalOfAStartRightAfterAStopEndsItAtOnce) {
  enum class Answer { refusal, confirmationThenRefusal, confirmationOnly };
  const struct {
    const char* name;
    Answer answer;
  } answers[] = {{"a refusal", Answer::refusal},
                 {"the earlier stop's confirmation, then a refusal", Answer::confirmationThenRefusal},
                 {"the earlier stop's confirmation", Answer::confirmationOnly}};
  const CRVNAlertSubject refusedBy{CRVNAlertSubject::Kind::general, "dev-CAST", "CAST TV", "10.77.0.9"};
  for (const bool tornDown : {false, true}) {
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(a.name) + (tornDown ? " after the self-teardown" : " during the stop"));
      errors.codes.clear();
      currentDevice("CAST", Type::Chromecast);
      engine->startMirroring();
      loop.runUntilIdle();
      reportTransportState(CRVNDeviceTransportState::Playing);
      ASSERT_EQ(state(), kMirroring);
      registry->reportsStoppedOnStop = false;
      engine->stopMirroring();
      if (tornDown) loop.advance(MirroringEngine::kSelfTeardownDelay);
      ASSERT_EQ(state(), tornDown ? kIdle : kStopping);

      engine->startMirroring();
      loop.runUntilIdle();
      ASSERT_EQ(state(), kStarting);
      if (a.answer != Answer::refusal) {
        reportTransportState(CRVNDeviceTransportState::Stopped);
        loop.runUntilIdle();
        EXPECT_EQ(state(), kStarting);
      }
      if (a.answer != Answer::confirmationOnly) {
        engine->alertFromSDK("CAST TV could not play it", "", kSDKAlertTypePlaybackFailure, refusedBy);
        facade().transportStateObservable().setAlways(CRVNDeviceTransportState::Stopped);
        loop.runUntilIdle();
        EXPECT_EQ(state(), kIdle);
        EXPECT_FALSE(engine->hasActivityCheckTimer());
      } else {
        reportTransportState(CRVNDeviceTransportState::Playing);
        EXPECT_EQ(state(), kMirroring);
      }
      EXPECT_TRUE(errors.codes.empty());
      registry->reportsStoppedOnStop = true;
      if (state() != kIdle) engine->stopMirroring();
      loop.advance(seconds(10));
      ASSERT_EQ(state(), kIdle);
      reportTransportState(CRVNDeviceTransportState::Stopped);
    }
  }
}

// The device layer ends a start (it reports Stopped before the TV played):
// when it said why (a failure naming the TV, which the window shows), that
// is all; when it said nothing, the engine tells the window that the start
// failed. Either way the start is torn down.
TEST_F(MirroringEngineTest, AStartThatTheDeviceLayerEndsWithoutAWordIsTold) {
  const CRVNAlertSubject refusedBy{CRVNAlertSubject::Kind::general, "dev-CAST", "CAST TV", "10.77.0.9"};
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "the device layer told why" : "without a word");
    errors.codes.clear();
    currentDevice("CAST", Type::Chromecast);
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Buffering);
    ASSERT_EQ(state(), kStarting);
    if (told) engine->alertFromSDK("CAST TV could not play it", "", kSDKAlertTypePlaybackFailure, refusedBy);
    reportTransportState(CRVNDeviceTransportState::Stopped);
    loop.runUntilIdle();
    EXPECT_EQ(state(), kIdle);
    EXPECT_EQ(engine->captureEngine(), nullptr);
    EXPECT_EQ(errors.codes,
              told ? std::vector<int>{} : std::vector<int>{int(MirroringErrorCode::startEndedByDevice)});
    loop.advance(seconds(60));
    EXPECT_EQ(errors.codes.size(), told ? 0u : 1u);
  }
}

TEST_F(MirroringEngineTest, ALaterStopRequestReplacesTheHeldCompletion) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  std::vector<std::pair<std::string, int>> ran;
  registry->reportsStoppedOnStop = false;
  engine->stopMirroringWithCompletionBlock([&] { ran.emplace_back("first", state()); });
  engine->stopMirroringWithCompletionBlock([&] { ran.emplace_back("second", state()); });
  loop.runUntilIdle();
  EXPECT_TRUE(ran.empty());
  reportTransportState(CRVNDeviceTransportState::Stopped);
  EXPECT_TRUE(ran.empty());  // scheduled, not run inside the teardown
  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, int>>{{"second", kIdle}}));
  loop.advance(seconds(10));
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(MirroringEngineTest, ARendererFailureStopsWith105AfterTheTeardown) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  engine->playbackFailedWithError(7);
  EXPECT_TRUE(errors.codes.empty());
  loop.runUntilIdle();
  EXPECT_EQ(errors.codes, std::vector<int>{105});
  EXPECT_EQ(state(), kIdle);
}

TEST_F(MirroringEngineTest, RestartFromIdleStartsOnlyWhenAsked) {
  currentDevice("CAST", Type::Chromecast);
  engine->restartMirroringOrStartIfIdle(false);
  EXPECT_EQ(state(), kIdle);
  engine->restartMirroringOrStartIfIdle(true);
  EXPECT_EQ(state(), kStarting);
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Playing);
  engine->restartMirroringOrStartIfIdle(false);  // a full stop, then a fresh start
  loop.runUntilIdle();
  EXPECT_EQ(state(), kStarting);
  EXPECT_EQ(maker->captureStarts, 2);
  EXPECT_EQ(registry->playlists(), 2);
}

// A restart follows only a stop that no later request replaced, and never
// turns a stop under way into a restart.
TEST_F(MirroringEngineTest, ARestartHappensOnlyWhenNoOtherStopIsAskedFor) {
  enum Request { restart, stopWithCompletion, stopWithout };
  const struct {
    const char* name;
    std::vector<Request> requests;
    int captureStarts;
    std::vector<std::string> ran;
  } cases[] = {
      {"a restart alone", {restart}, 2, {}},
      {"a later stop cancels the restart", {restart, stopWithout}, 1, {}},
      {"a later stop's completion replaces the restart", {restart, stopWithCompletion}, 1, {"stop"}},
      {"a stop under way stays a stop", {stopWithCompletion, restart}, 1, {"stop"}},
      {"a second restart during the first", {restart, restart}, 2, {}},
  };
  currentDevice("CAST", Type::Chromecast);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int starts = maker->captureStarts;
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Playing);
    registry->reportsStoppedOnStop = false;
    std::vector<std::string> ran;
    for (Request request : c.requests) {
      if (request == restart) engine->restartMirroringOrStartIfIdle(false);
      if (request == stopWithCompletion)
        engine->stopMirroringWithCompletionBlock([&] { ran.emplace_back("stop"); });
      if (request == stopWithout)
        engine->stopMirroringWithCompletionBlock(nullptr);  // e.g. the device was lost
    }
    reportTransportState(CRVNDeviceTransportState::Stopped);
    loop.runUntilIdle();
    EXPECT_EQ(maker->captureStarts - starts, c.captureStarts);
    EXPECT_EQ(ran, c.ran);
    loop.advance(seconds(30));
    EXPECT_TRUE(errors.codes.empty());
    registry->reportsStoppedOnStop = true;
    if (state() != kIdle) engine->stopMirroring();
    loop.advance(seconds(10));
    ASSERT_EQ(state(), kIdle);
  }
}

// The mirrored window goes away: the mirroring stops for good, whatever
// restart was asked for before or is asked for during the stop, and the
// source stays the window: nothing else takes its place.
TEST_F(MirroringEngineTest, AMirroringWhoseWindowIsGoneStopsForGood) {
  for (const bool restartBefore : {false, true}) {
    SCOPED_TRACE(restartBefore ? "a restart was pending" : "a restart is asked for during the stop");
    errors.codes.clear();
    currentDevice("CAST", Type::Chromecast);
    const int starts = maker->captureStarts;
    const int playlists = registry->playlists();
    engine->setCapturedDisplayID(0);
    engine->setCapturedWindowNumber(0x7ffffff0);  // no such window
    engine->startMirroring();
    loop.runUntilIdle();
    reportTransportState(CRVNDeviceTransportState::Playing);
    registry->reportsStoppedOnStop = false;
    if (restartBefore) engine->restartMirroringOrStartIfIdle(false);
    // The frame loop asks for the window's image, and there is none.
    ASSERT_NE(engine->captureEngine(), nullptr);
    EXPECT_EQ(engine->captureEngine()->currentWindowScreenshotInYUV(true), nullptr);
    loop.runUntilIdle();
    EXPECT_EQ(state(), kStopping);
    if (!restartBefore) engine->restartMirroringOrStartIfIdle(false);
    reportTransportState(CRVNDeviceTransportState::Stopped);
    loop.runUntilIdle();
    loop.advance(seconds(30));
    EXPECT_EQ(state(), kIdle);
    EXPECT_EQ(maker->captureStarts - starts, 1);
    EXPECT_EQ(registry->playlists() - playlists, 1);
    EXPECT_EQ(errors.codes, std::vector<int>{int(MirroringErrorCode::capturedWindowClosed)});
    EXPECT_EQ(engine->capturedWindowNumber(), 0x7ffffff0);
    EXPECT_EQ(engine->capturedDisplayID(), 0u);
    engine->setCapturedWindowNumber(-1);
    registry->reportsStoppedOnStop = true;
  }
}

// A Playing report that comes after a stop (a television answering late)
// never turns the stop into a mirroring: a stop during the start has ended
// it already, the stop of a mirroring stays stopping.
TEST_F(MirroringEngineTest, APlayingReportAfterAStopDoesNotMakeTheStopAMirroring) {
  currentDevice("CAST", Type::Chromecast);
  registry->reportsStoppedOnStop = false;
  engine->startMirroring();
  loop.runUntilIdle();
  engine->stopMirroring();
  reportTransportState(CRVNDeviceTransportState::Playing);
  loop.runUntilIdle();
  EXPECT_EQ(state(), kIdle);

  engine->startMirroring();
  loop.runUntilIdle();
  reportTransportState(CRVNDeviceTransportState::Buffering);
  reportTransportState(CRVNDeviceTransportState::Playing);
  ASSERT_EQ(state(), kMirroring);
  engine->stopMirroring();
  reportTransportState(CRVNDeviceTransportState::Buffering);
  reportTransportState(CRVNDeviceTransportState::Playing);
  EXPECT_EQ(state(), kStopping);
}

// ---- the stream pulls ----

TEST_F(MirroringEngineTest, AnMPEGTSPullAnswersStreamOrNullPacketsAndSwitchesDeliveryOnOnceTheWatchdogRuns) {
  // A device that takes MPEG-TS gets the packetizer's stream; a CMAF device
  // has no packetizer and gets null packets.
  for (const auto& [alias, perPacket] :
       {std::pair{std::string("SonyTV"), true}, {std::string("CAST"), false}}) {
    SCOPED_TRACE(alias);
    currentDevice(alias, alias == "CAST" ? Type::Chromecast : Type::DLNA);
    engine->startMirroring();
    const auto provider = engine->tsDataProvider();
    ASSERT_EQ(provider != nullptr, perPacket);
    if (provider) {
      // Captured two seconds ago, so the SonyTV hold is already over.
      const uint64_t now = uint64_t(loop.clock().now().count());
      provider->mpeg2tsEncoder()->setStartPlaybackTime(now - 3'000'000'000ULL);
      provider->mpeg2tsEncoder()->pushVideoFrame(std::vector<uint8_t>(4000, 1), now - 2'000'000'000ULL,
                                                 1'000'000'000ULL, false);
    }
    Data answer;
    bool flag = !perPacket;
    engine->readDataOfLength(100000, [&](Data data, bool f) {
      answer = std::move(data);
      flag = f;
    });
    if (provider) {
      ASSERT_GE(answer.size(), 188u * 4);
      EXPECT_EQ(answer.size() % 188, 0u);
      EXPECT_EQ(answer[1], 0x40);  // the SDT opens the stream
      EXPECT_EQ(answer[2], 0x11);
    } else {
      ASSERT_EQ(answer.size(), 18800u);
      for (size_t at = 0; at < answer.size(); at += 188) {
        ASSERT_EQ(answer[at], 0x47);
        ASSERT_EQ(answer[at + 1], 0x1F);
        ASSERT_EQ(answer[at + 2], 0xFF);
        ASSERT_EQ(answer[at + 3], 0x10);
        ASSERT_EQ(answer[at + 4], 0xFF);
      }
    }
    EXPECT_EQ(flag, perPacket);
    EXPECT_NE(engine->lastTvDataRequestTime(), 0);
    EXPECT_FALSE(engine->currentSampleProcessor()->isDeliveringMediaData());  // no watchdog yet
    loop.runUntilIdle();
    tvPull();
    EXPECT_TRUE(engine->currentSampleProcessor()->isDeliveringMediaData());
    engine->stopStreamGeneration();
    EXPECT_EQ(engine->tsDataProvider(), nullptr);
    loop.runUntilIdle();
  }
}

TEST_F(MirroringEngineTest, ACMAFPullOnAnIdleEngineEndsWithoutData) {
  bool answered = false;
  engine->readCMAFFragmentsOfMaxLength(1000,
                                       [&](Data, int64_t, int64_t, int64_t, int64_t) { answered = true; });
  EXPECT_FALSE(answered);
  EXPECT_NE(engine->lastTvDataRequestTime(), 0);
}

TEST_F(MirroringEngineTest, ACMAFPullWaitingForTheMuxerEndsWhenTheEngineBecomesIdle) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  std::atomic<bool> answered{false};
  std::thread connection([&] {
    engine->readCMAFFragmentsOfMaxLength(1000,
                                         [&](Data, int64_t, int64_t, int64_t, int64_t) { answered = true; });
  });
  while (!engine->currentSampleProcessor()->isDeliveringMediaData())
    std::this_thread::yield();  // the pull began
  engine->stopStreamGeneration();
  connection.join();
  EXPECT_FALSE(answered);
  EXPECT_EQ(state(), kIdle);
}

TEST_F(MirroringEngineTest, AMuxerIsKeptOnlyForTheProcessorOfTheRunningMirroring) {
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  const auto first = engine->currentSampleProcessor();
  ASSERT_NE(first, nullptr);
  auto newMuxer = [] { return FFmpegMuxer::create(VideoSettings{}, false, 200, 150); };

  engine->stopMirroring();  // stopping: a first frame now comes too late
  engine->setFfmpegMuxer(newMuxer(), first.get());
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);
  engine->stopStreamGeneration();
  engine->setFfmpegMuxer(newMuxer(), first.get());
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);

  engine->startMirroring();
  loop.runUntilIdle();
  const auto second = engine->currentSampleProcessor();
  ASSERT_NE(second, first);
  engine->setFfmpegMuxer(newMuxer(), first.get());  // a frame of the earlier mirroring
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);
  engine->setFfmpegMuxer(newMuxer(), second.get());
  EXPECT_NE(engine->currentFfmpegMuxer(), nullptr);
  engine->stopStreamGeneration();
  EXPECT_EQ(engine->currentFfmpegMuxer(), nullptr);
}

TEST_F(MirroringEngineTest, TheSourceIsObservableAndTheWindowsReachTheRunningMirroring) {
  std::vector<std::pair<uint32_t, uint32_t>> displays;
  std::vector<std::pair<int64_t, int64_t>> windows;
  engine->capturedDisplayIDObservable().observe(this, [&](uint32_t from, uint32_t to) {
    displays.push_back({from, to});
  });
  engine->capturedWindowNumberObservable().observe(this, [&](int64_t from, int64_t to) {
    windows.push_back({from, to});
  });
  engine->setCapturedDisplayID(7);
  engine->setCapturedWindowNumber(-1);  // unchanged: not reported
  engine->setCapturedWindowNumber(4242);
  engine->setCapturedDisplayID(0);
  engine->capturedDisplayIDObservable().removeObserver(this);
  engine->capturedWindowNumberObservable().removeObserver(this);
  EXPECT_EQ(displays, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 7}, {7, 0}}));
  EXPECT_EQ(windows, (std::vector<std::pair<int64_t, int64_t>>{{-1, 4242}}));
  engine->setCapturedWindowNumber(-1);

  MirroringEngineControl& windowsView = *engine;
  EXPECT_EQ(windowsView.sampleProcessorControl(), nullptr);
  currentDevice("CAST", Type::Chromecast);
  engine->startMirroring();
  loop.runUntilIdle();
  EXPECT_EQ(windowsView.sampleProcessorControl(), engine->currentSampleProcessor());
  EXPECT_EQ(windowsView.captureEngine(), engine->captureEngine());
  EXPECT_FALSE(windowsView.isMirroring());
  reportTransportState(CRVNDeviceTransportState::Playing);
  EXPECT_TRUE(windowsView.isMirroring());
}

TEST_F(MirroringEngineTest, AnHLSPullAnswersEmptyData) {
  double duration = 2.0;
  EXPECT_TRUE(engine->readDataSegmentOfDuration(duration).empty());
  EXPECT_EQ(duration, 0.0);
}

}  // namespace
}  // namespace crvn::enginetest

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "RendererEngineFixture.h"
#include "corvanetvsdk/CRVNCommon/CRVNNotifications.h"
#include "corvanetvsdk/CRVNDLNA/CRVNPlaybackTask.h"
#include "corvanetvsdk/CRVNDLNA/CRVNPollingTask.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyContext.h"
#include "corvanetvsdk/CRVNDLNA/Proxy/CRVNProxyService.h"
#include "platform/net/HttpClient.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/NetworkNamespace.h"

using namespace crvn;
using namespace crvn::test;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using Names = std::vector<std::string>;

namespace {

std::shared_ptr<const CRVNPlaybackOptions> noFollower() {
  return std::make_shared<CRVNPlaybackOptions>(false, true, false, std::nullopt, std::nullopt);
}

class RendererTest : public RendererEngineTest {
 protected:
  // A started DLNA renderer past its initialisation, the device in that state.
  std::shared_ptr<CRVNMediaRenderer> startedDLNA(const std::string& alias,
                                                 const std::string& state = "PLAYING",
                                                 const std::string& status = "OK") {
    deviceReports(state, status, 5);
    auto volume = CRVNDLNAActionResult::answer();
    volume.volume = 0.5f;
    controller->always("GetVolume", volume);
    auto mute = CRVNDLNAActionResult::answer();
    mute.mute = false;
    controller->always("GetMute", mute);
    auto renderer = makeRenderer(alias);
    renderer->initRenderer(false);
    advance(0.5);
    controller->clearActions();
    host->clear();
    return renderer;
  }
  void answerEverything() {
    for (const char* name : {"SetAVTransportURI", "Play", "Stop", "Pause", "Seek", "SetVolume", "SetMute"})
      controller->always(name, CRVNDLNAActionResult::answer());
  }
  bool hasCall(const std::string& prefix) const {
    for (const auto& call : host->calls())
      if (call.starts_with(prefix)) return true;
    return false;
  }
};

}  // namespace

TEST_F(RendererTest, CastPlayHandsTheStreamWithOnlyTheAliasToTheControllerAndEnds) {
  auto renderer = makeRenderer("CAST", CRVNRendererType::Chromecast, false);
  renderer->initRenderer(false);
  renderer->addPlaybackTask(item("mirror://RizEvuzed?noHWEncoder=true"), 1, nullptr);
  settle();
  EXPECT_THAT(host->calls(), Contains("cast play mirror://RizEvuzed?alias=CAST CorvaneTV"));
  EXPECT_TRUE(controller->actionNames().empty());
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);

  renderer->addStopTask();
  settle();
  EXPECT_THAT(host->calls(), Contains("cast stop"));
  EXPECT_THAT(host->calls(), Contains("copyState 2"));
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
}

// A TV chosen before keeps its renderer. When that TV leaves the network, or
// its renderer gets a stop, nothing of it reaches the play on the current
// TV: no stopped state is copied to the facade (whose stopped state ends a
// mirroring) and the Cast controller's session, the current TV's, is not
// stopped. The current renderer's finishing and stop still do both.
TEST_F(RendererTest, ARendererOfATVChosenBeforeStopsNothingOfTheCurrentPlay) {
  auto before = makeRenderer("CAST", CRVNRendererType::Chromecast, false);
  before->rendererDevice()->setUuid("uuid-kitchen");
  before->rendererDevice()->setFriendlyName("Kitchen");
  auto current = makeRenderer("CAST", CRVNRendererType::Chromecast, false);
  current->initRenderer(false);
  current->addPlaybackTask(item("mirror://RizEvuzed?noHWEncoder=true"), 1, nullptr);
  settle();
  host->clear();

  before->addStopTask();
  settle();
  before->finish();
  advance(1);
  EXPECT_EQ(host->calls(), Names{"retire uuid-kitchen"});

  current->addStopTask();
  settle();
  EXPECT_EQ(host->calls(), (Names{"retire uuid-kitchen", "cast stop", "copyState 2"}));
  host->clear();
  current->finish();
  advance(1);
  EXPECT_THAT(host->calls(), Contains("copyState 2"));
}

struct FamilyCase {
  const char* name;
  const char* alias;
  CRVNRendererType type;
  bool roku, samsung;
  const char* expected;  // the host call of the hand-over; empty: nothing is handed over
  bool fireTV = false;
};

class FamilyTest : public RendererTest, public testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyTest, PlayGoesToTheFamilysDriverAndNeverBlocksTheQueue) {
  const auto& param = GetParam();
  host->roku = param.roku;
  host->samsung = param.samsung;
  host->fireTV = param.fireTV;
  auto renderer = makeRenderer(param.alias, param.type, false);
  renderer->initRenderer(false);
  renderer->addPlaybackTask(item("mirror://RizEvuzed"), 1, nullptr);
  settle();
  if (*param.expected) {
    EXPECT_THAT(host->calls(), Contains(std::string(param.expected)));
  } else {
    EXPECT_THAT(host->calls(), Contains("closeProxy 10.0.0.2"));  // ended with its error
  }
  const auto calls = host->calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.find(" play ") != std::string::npos; }),
            *param.expected ? 1 : 0);
  EXPECT_TRUE(controller->actionNames().empty());
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyTest,
    testing::Values(
        FamilyCase{"Roku", "ROKU", CRVNRendererType::Roku, true, false,
                   "roku play http://10.0.0.1:8080/mirror/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        FamilyCase{"RokuSwitchedOff", "ROKU", CRVNRendererType::Roku, false, false, ""},
        FamilyCase{"Samsung", "SamsungTVNative", CRVNRendererType::NativeApp, false, true,
                   "samsung play http://10.0.0.1:8080/mirror/ws/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        FamilyCase{"SamsungSwitchedOff", "SamsungTVNative", CRVNRendererType::NativeApp, false, false, ""},
        FamilyCase{"LG", "LGTVNative", CRVNRendererType::NativeApp, false, false,
                   "lg play http://10.0.0.1:8080/mirror/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        FamilyCase{"FireTV", "FireTVOON", CRVNRendererType::NativeApp, false, false,
                   "firetv play mirror://RizEvuzed"},
        // A Fire TV seen only by DIAL: its own registry, even with the Samsung receiver on.
        FamilyCase{"FireTVDial", "FIRETVDIAL", CRVNRendererType::NativeApp, false, true,
                   "firetv play http://10.0.0.1:8080/mirror/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
        FamilyCase{"FireTVDialSwitchedOff", "FIRETVDIAL", CRVNRendererType::NativeApp, false, true, ""},
        FamilyCase{"Relay", "RAZ", CRVNRendererType::RAZ, false, false, "relay play mirror://RizEvuzed"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SequenceCase {
  const char* name;
  const char* alias;
  const char* state;
  const char* status;
  uint32_t flags;
  Names expected;
};

class SequenceTest : public RendererTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, TheDLNASequenceFitsTheModelAndTheTransportState) {
  const auto& param = GetParam();
  auto renderer = startedDLNA(param.alias, param.state, param.status);
  answerEverything();
  renderer->addPlaybackTask(item(), param.flags, noFollower());
  advance(20);
  EXPECT_EQ(sentActions(), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SequenceTest,
    testing::Values(
        SequenceCase{"Playing", "TestTV", "PLAYING", "OK", 1, {"SetAVTransportURI", "Play"}},
        SequenceCase{"StopFirst", "StopTV", "PLAYING", "OK", 1, {"Stop", "SetAVTransportURI", "Play"}},
        SequenceCase{"AlreadyStopped", "StopTV", "STOPPED", "OK", 1, {"SetAVTransportURI", "Play"}},
        SequenceCase{"StoppedPlaysOnce", "TestTV", "STOPPED", "OK", 1, {"SetAVTransportURI", "Play"}},
        SequenceCase{"ResetFlag",
                     "TestTV",
                     "PLAYING",
                     "OK",
                     8,
                     {"Stop", "SetAVTransportURI", "SetAVTransportURI", "Play"}},
        SequenceCase{"ErrorStatus",
                     "TestTV",
                     "PLAYING",
                     "ERROR_OCCURRED",
                     1,
                     {"Stop", "SetAVTransportURI", "SetAVTransportURI", "Play"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The halt for background mode: the queue goes (the registry keeps the
// playlist) and the device is stopped.
TEST_F(RendererTest, TheBackgroundHaltDropsTheQueueAndStopsTheDevice) {
  auto renderer = makeRenderer("CAST", CRVNRendererType::Chromecast, false);
  renderer->initRenderer(false);
  auto list = std::make_shared<CRVNMediaPlayList>();
  list->addItem(item());
  renderer->setMediaItemList(list);
  ASSERT_EQ(renderer->playlist(), list);
  renderer->haltPlayback();
  settle();
  EXPECT_EQ(renderer->playlist(), nullptr);
  EXPECT_THAT(host->calls(), Contains("cast stop"));
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
}

TEST_F(RendererTest, ActionsFollowTheirDelays) {
  auto renderer = startedDLNA("TestTV");
  answerEverything();
  renderer->addPlaybackTask(item(), 1, noFollower());
  loop.runUntilIdle();  // one poll, then 0.8 s before the first action
  advance(0.79);
  EXPECT_TRUE(sentActions().empty());
  advance(0.02);
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(0.78);
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(0.03);
  EXPECT_EQ(sentActions(), (Names{"SetAVTransportURI", "Play"}));
  // The task waits for PLAYING, which the device reports: it ends.
  advance(1);
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
}

TEST_F(RendererTest, PollsEveryTenthOfASecondWhilePlayingAndEveryFiveSecondsWhenIdle) {
  auto renderer = startedDLNA("TestTV", "STOPPED");
  const auto polls = [&] {
    size_t count = 0;
    for (const auto& name : controller->actionNames()) count += name == "GetTransportInfo";
    return count;
  };
  // Nothing plays: every 5 s.
  const size_t before = polls();
  advance(20);
  EXPECT_EQ(polls(), before + 4);

  answerEverything();
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(1);  // SetAVTransportURI is out; the device then reports the new track
  deviceReports("PLAYING", "OK", 3, "http://10.0.0.9/movie.mp4");
  advance(5);
  const size_t playing = polls();
  advance(1.0);
  EXPECT_GE(polls(), playing + 9);  // 0.1 s apart while a video plays
}

struct ErrorCase {
  const char* name;
  const char* alias;
  uint64_t code;
  const char* alertTitle;  // empty: none
  bool reachesPlay;
};

class ErrorMapTest : public RendererTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorMapTest, AFailingSetURIIsRetriedThenMapped) {
  const auto& param = GetParam();
  auto renderer = startedDLNA(param.alias);
  answerEverything();
  controller->always("SetAVTransportURI", CRVNDLNAActionResult::fault(int64_t(param.code), "Device says no"));
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(1.0);
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(1.0);  // first retry after 1 s
  EXPECT_EQ(sentActions().size(), 2u);
  advance(60);
  const auto sent = sentActions();
  if (param.reachesPlay) {
    EXPECT_EQ(sent.back(), "Play");
  } else {
    EXPECT_THAT(sent, testing::Not(Contains("Play")));
  }
  if (*param.alertTitle) {
    EXPECT_THAT(alerts->shown(), Contains(std::string(param.alertTitle)));
  }
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);  // never stalls
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMapTest,
    testing::Values(ErrorCase{"NotImplemented501", "TestTV", 501, "Error occurred", false},
                    ErrorCase{"InvalidAction701GoesOn", "TestTV", 701, "", true},
                    ErrorCase{"Locked705FallsBackThenReports", "TestTV", 705, "Transport locked", false},
                    ErrorCase{"NotFound716", "TestTV", 716, "Resource not found", false},
                    ErrorCase{"InUse718", "WDTV", 718, "Your WD TV is currently in use", false},
                    ErrorCase{"InUse718WithoutWorkaround", "TestTV", 718, "Error occurred", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, ASilentDeviceEndsTheTaskWithTheTimeOutOnce) {
  auto renderer = startedDLNA("TestTV");
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(0.9);
  ASSERT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(14.8);  // 15 s for SetAVTransportURI
  EXPECT_FALSE(hasCall("actionTimeout"));
  advance(0.2);
  EXPECT_TRUE(hasCall("actionTimeout"));
  EXPECT_TRUE(hasCall("playbackFailed 6"));
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
  host->clear();
  // The late answer finds the task ended: nothing more happens.
  controller->complete(CRVNDLNAActionResult::answer(), "SetAVTransportURI");
  advance(30);
  EXPECT_FALSE(hasCall("actionTimeout"));
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
}

// The television's request through the streaming proxy restarts the proxy
// watchdog: a television that fetches its stream 6 s into the transition is
// not replayed 8 s after the transition began, only 8 s after its request.
TEST_F(RendererTest, ATelevisionFetchingThroughTheProxyPostponesTheWatchdog) {
  // Only loopback: the upstream of the proxied item is unreachable at once.
  if (!test::isolateNetwork()) GTEST_SKIP() << "no network namespace permitted";
  auto proxy = CRVNProxyService::create();
  ASSERT_TRUE(proxy->start());
  auto context = proxy->createContextForMediaItem(item("http://10.78.0.1:8000/movie.mp4"));
  answerEverything();
  auto renderer = startedDLNA("TestTV", "TRANSITIONING");
  deviceReports("TRANSITIONING", "OK", 0, context->proxyURL());
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(1.7);
  ASSERT_EQ(sentActions(), (Names{"SetAVTransportURI", "Play"}));
  renderer->setUsingProxy(true);
  advance(0.2);  // the next poll sees the transition
  ASSERT_TRUE(renderer->proxyTimerStarted());
  advance(6.0);

  std::promise<int> answered;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(proxy->portNumber()) + "/proxy/" + context->token();
  request.timeout = std::chrono::seconds(60);
  HttpClient::performAsync(request,
                           [&answered](HttpResponse response) { answered.set_value(response.status); });
  auto status = answered.get_future();
  ASSERT_EQ(status.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(status.get(), 500);
  advance(3.0);
  EXPECT_EQ(renderer->retryCount(), 0);
  advance(5.0);
  EXPECT_EQ(renderer->retryCount(), 1);
  proxy->stop();
}

TEST_F(RendererTest, LGDLNATVNeverFailsASequenceItMovesOn) {
  auto renderer = startedDLNA("LGDLNATV");
  controller->always("Play", CRVNDLNAActionResult::answer());
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(0.9);
  ASSERT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(4.9);
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
  advance(0.3);  // its own 5 s, then the next action after 0.1 s
  EXPECT_EQ(sentActions(), (Names{"SetAVTransportURI", "Play"}));
  EXPECT_FALSE(hasCall("playbackFailed"));
}

TEST_F(RendererTest, ATwiceDeliveredAnswerAdvancesTheSequenceOnce) {
  auto renderer = startedDLNA("StopTV");
  answerEverything();
  controller->setAnswersTwice(true);
  renderer->addPlaybackTask(item(), 1, noFollower());
  advance(20);
  EXPECT_EQ(sentActions(), (Names{"Stop", "SetAVTransportURI", "Play"}));
}

TEST_F(RendererTest, ActionsThatCannotBeSentEndTheirTaskAtOnce) {
  auto renderer = makeRenderer("TestTV", CRVNRendererType::DLNA, false);  // no device handle
  renderer->addStopTask();
  settle();
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
  renderer->addSeekTask(10);
  settle();
  EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);

  // An action word the renderer does not know ends the task with its error.
  auto odd = startedDLNA("OddTV");
  answerEverything();
  odd->addPlaybackTask(item(), 1, noFollower());
  advance(10);
  EXPECT_EQ(sentActions(), Names{"SetAVTransportURI"});
  EXPECT_EQ(odd->taskManager()->queueCount(), 0u);
  EXPECT_TRUE(hasCall("playbackFailed 6"));
}

TEST_F(RendererTest, StopOnEachFamily) {
  struct Case {
    const char* alias;
    CRVNRendererType type;
    const char* call;
    bool stopped;
  };
  for (const Case& c : {Case{"CAST", CRVNRendererType::Chromecast, "cast stop", true},
                        Case{"LGTVNative", CRVNRendererType::NativeApp, "lg stop", false},
                        Case{"RAZ", CRVNRendererType::RAZ, "relay stop", true}}) {
    host->clear();
    auto renderer = makeRenderer(c.alias, c.type, false);
    renderer->addStopTask();
    settle();
    EXPECT_THAT(host->calls(), Contains(std::string(c.call))) << c.alias;
    EXPECT_EQ(hasCall("copyState 2"), c.stopped) << c.alias;
    EXPECT_EQ(renderer->taskManager()->queueCount(), 0u) << c.alias;
  }
  host->chromecast = false;
  host->clear();
  auto off = makeRenderer("CAST", CRVNRendererType::Chromecast, false);
  off->addStopTask();
  settle();
  EXPECT_FALSE(hasCall("cast stop"));
  EXPECT_EQ(off->taskManager()->queueCount(), 0u);

  auto dlna = startedDLNA("TestTV");
  answerEverything();
  dlna->addStopTask();
  advance(1);
  EXPECT_EQ(sentActions(), Names{"Stop"});
  EXPECT_TRUE(hasCall("copyState 2"));
}

// A relay player has no UPnP control: pause, resume and seek go to the relay
// finder, the toggle decided by the player's own last report.
TEST_F(RendererTest, PauseAndSeekOfARelayPlayerGoToTheRelayFinder) {
  auto renderer = makeRenderer("RAZ", CRVNRendererType::RAZ, false);
  struct Case {
    bool paused;
    const char* call;
  };
  for (const Case& c : {Case{false, "relay pause"}, Case{true, "relay resume"}}) {
    host->clear();
    host->relayPaused = c.paused;
    renderer->addPauseTask();
    settle();
    EXPECT_EQ(host->calls(), Names{c.call});
    EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
  }
  for (const auto& [position, call] : {std::pair{75.6, "relay seek 75"}, std::pair{-3.0, "relay seek 0"}}) {
    host->clear();
    renderer->addSeekTask(position);
    settle();
    EXPECT_EQ(host->calls(), Names{call});
    EXPECT_EQ(renderer->taskManager()->queueCount(), 0u);
  }
  EXPECT_TRUE(sentActions().empty());
}

// The content ends for the play, unless the renderer is that of a TV chosen
// before: its end is not the current play's.
TEST_F(RendererTest, ARandomAutoplayOnAnEmptyPlaylistEndsTheContent) {
  host->autoplayMode = CRVNAutoplayMode::RandomItem;
  for (const bool current : {true, false}) {
    SCOPED_TRACE(current ? "the current renderer" : "a renderer of a TV chosen before");
    auto renderer = startedDLNA("TestTV", "STOPPED");
    if (!current) makeRenderer("OtherTV", CRVNRendererType::Chromecast, false);
    renderer->setMediaItemList(std::make_shared<CRVNMediaItemList>());
    renderer->setTaskToFinish(TaskType::TaskTypePlaybackFinished);
    int ended = 0;
    NotificationCenter::defaultCenter().addObserver(this, CRVNDidStopPlayingContent, nullptr,
                                                    [&](const Notification&) { ++ended; });
    renderer->addUpdateTask();
    advance(1);
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(ended, current ? 1 : 0);
    EXPECT_EQ(renderer->taskToFinish(), TaskType::TaskTypeUnknown);
    renderer->finish();
    advance(1);
  }
}

TEST_F(RendererTest, FinishingRetiresTheRendererOnceItsLastTaskEnded) {
  auto renderer = startedDLNA("TestTV");
  renderer->finish();
  renderer->finish();
  advance(1);
  EXPECT_EQ(host->calls(), (Names{"copyState 2", "retire uuid-TestTV"}));
  renderer->addPlaybackTask(item(), 1, noFollower());  // dropped while finishing
  advance(5);
  EXPECT_TRUE(sentActions().empty());
}

// Every committed poll tells the host the device's transport status, the
// error included (no state-change notice is posted for that one).
TEST_F(RendererTest, EachCommittedPollTellsTheHostTheTransportStatus) {
  auto renderer = startedDLNA("TestTV");
  ASSERT_FALSE(host->transportStatuses().empty());
  EXPECT_EQ(host->transportStatuses().back(), CRVNTransportStatus::OK);
  deviceReports("STOPPED", "ERROR_OCCURRED");
  advance(6);
  EXPECT_EQ(host->transportStatuses().back(), CRVNTransportStatus::ErrorOccurred);
  deviceReports("PLAYING", "OK", 7);
  advance(6);
  EXPECT_EQ(host->transportStatuses().back(), CRVNTransportStatus::OK);
}

TEST(CRVNPlaybackTaskTest, RewritesOnlyTheQueryValuesItMeans) {
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI(std::nullopt), "");
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI("http://h/p.mp4"), "http://h/p.mp4");
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI("http://h/p?u=a/b&x=1"), "http://h/p?u=a%2Fb&x=1");
  // The same text in the path stays as it is.
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI("http://h/a/b/p?u=a/b"), "http://h/a/b/p?u=a%2Fb");
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI("http://h/p?u=a%2Fb"), "http://h/p?u=a%2Fb");
  EXPECT_EQ(CRVNPlaybackTask::rewriteURI("http://h/p?t=a b&k#frag"), "http://h/p?t=a%20b&k#frag");
}

TEST(CRVNPlaybackTaskTest, CastURIKeepsOnlyTheAlias) {
  EXPECT_EQ(CRVNPlaybackTask::castURI("mirror://RizEvuzed?noHWEncoder=true", "CAST"),
            "mirror://RizEvuzed?alias=CAST");
  EXPECT_EQ(CRVNPlaybackTask::castURI("mirror://RizEvuzed", "CAST"), "mirror://RizEvuzed?alias=CAST");
  EXPECT_EQ(CRVNPlaybackTask::castURI("http://h/v.mp4?a=1", "CAST"), "http://h/v.mp4?a=1");
  // Any other URL is handed over whole, its token too, whatever it holds.
  for (const std::string other :
       {"http://h/v.mp4?from=mirror://RizEvuzed&token=t", "http://h/a/mirror://b.mp4?token=t"})
    EXPECT_EQ(CRVNPlaybackTask::castURI(other, "CAST"), other);
  EXPECT_EQ(CRVNPlaybackTask::guessContentTypeFromUrl("http://h/p.jpg"), "image/jpeg");
  EXPECT_EQ(CRVNPlaybackTask::guessContentTypeFromUrl("http://h/p.m3u8"), "video/mp4");
}

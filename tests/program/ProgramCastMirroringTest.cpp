// The program against the Cast receiver stand-in: the stand-in becomes the
// TV, a press of the start button makes it load and fetch the screen's
// stream, a second press stops it.
#include <gtest/gtest.h>

#include "tests/program/CastReceiverProgramTest.h"
#include "tests/support/PulseDaemon.h"
#include "tests/support/ToneAnalysis.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

class ProgramCastMirroringTest : public CastReceiverProgramTest {
 protected:
  void SetUp() override {
    CastReceiverProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    painter = ChildProcess::start(
        {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15"},
        {.environment = {{"SDL_AUDIODRIVER", "dummy"}}});
    ASSERT_TRUE(painter) << "no moving picture";
  }
  void TearDown() override {
    CastReceiverProgramTest::TearDown();
    painter.reset();
  }

  // The user mirrors to the stand-in, whose Cast service then drops the
  // connection and refuses new ones.
  void loseTheCastConnection();

  std::unique_ptr<ChildProcess> painter;
};

TEST_F(ProgramCastMirroringTest, TheUserMirrorsTheScreenToTheReceiverAndStops) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  // The device menu shows its current device as its name; a screen reader
  // reads the status line and hears of its changes.
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "read:label:Status=Currently idle",
                   "press:push button:Start Mirroring", "expect:push button:Stop Mirroring",
                   "announces:label:Status=Mirroring : Stand-in TV (*", "every-control-named"},
                  report),
            0)
      << report;
  const auto load = receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s);
  ASSERT_TRUE(load) << "no LOAD reached the stand-in; " << logEnd();
  const std::string streams = fetchedStreams();
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams << logEnd();
  // The stream's URL carries a token that only the TV learns: the log keeps its start alone.
  const std::string contentId =
      parseJson((*load)["data"].stringOr("")).value_or(Value())["media"]["contentId"].stringOr("");
  const auto mark = contentId.find("/spiegel?alias=CAST&chunked=true&token=");
  ASSERT_NE(mark, std::string::npos) << contentId;
  const std::string token = contentId.substr(contentId.rfind('=') + 1);
  EXPECT_EQ(token.size(), 32u) << contentId;
  EXPECT_EQ(readFile(log()).find(token.substr(0, 8)), std::string::npos) << logEnd(20);
  ASSERT_EQ(drive({"press:push button:Stop Mirroring"}, report), 0) << report;
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  EXPECT_EQ(drive({"expect:push button:Start Mirroring", "read:label:Status=Currently idle"}, report), 0)
      << report;
}

// The user quits while the TV has not yet answered the LAUNCH of the start:
// the quit waits for that answer, the STOP follows it, no LOAD goes, and the
// program ends cleanly.
TEST_F(ProgramCastMirroringTest, AQuitDuringTheStartStopsWhatTheTVWasAskedToStart) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  receiver->command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  std::string report;
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "press:push button:Start Mirroring"}, report), 0) << report;
  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }, 30s))
      << "no LAUNCH reached the stand-in; " << logEnd();
  kill(program->pid(), SIGINT);
  ASSERT_TRUE(waitForText(log(), "-[AppDelegate applicationWillTerminate:]")) << logEnd();
  receiver->command(Dict{{"cmd", "release"}});
  EXPECT_TRUE(receiver->waitFor(castMessage(kOCReceiverNamespace, "STOP"), 30s))
      << "no STOP reached the stand-in; " << logEnd();
  EXPECT_EQ(program->waitForExit(20s), 0) << logEnd();
  program.reset();
  EXPECT_TRUE(receiver->messagesOfType(kOCMediaNamespace, "LOAD").empty()) << logEnd();
}

// The TV leaves the LAUNCH unanswered: 20 s after the press the window says,
// naming the TV, that it did not start playing, and the mirroring is idle.
TEST_F(ProgramCastMirroringTest, AStartTheTVDoesNotAnswerIsToldInTheWindow) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  receiver->command(Dict{{"cmd", "hold"}, {"type", "LAUNCH"}});
  std::string report;
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "press:push button:Start Mirroring"}, report), 0) << report;
  ASSERT_TRUE(receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "held"; }, 30s))
      << "no LAUNCH reached the stand-in; " << logEnd();
  ASSERT_TRUE(waitForText(log(), "the TV did not answer the LAUNCH 20 s after the play request")) << logEnd();
  EXPECT_EQ(drive({"shown:label:Stand-in TV did not start playing", "read:label:Status=Currently idle",
                   "expect:push button:Start Mirroring"},
                  report),
            0)
      << report << logEnd(20);
}

// The receiver dies during the mirroring: the popover, closed when the TV
// started playing, comes back and says that the program connects to the TV
// again, naming it as the menu does; the TV stays in the menu meanwhile.
// Once the mirroring has ended (the TV asked for no data in 30 s), the alert
// says that the TV is gone, and stays. Switched on again, the TV is listed
// again, the alert goes, and the TV can be mirrored to.
TEST_F(ProgramCastMirroringTest, AReceiverThatDiesDuringTheMirroringIsToldInThePopoverUntilItIsBack) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
  std::string report;
  // The TV is switched off: it ends its announcement too.
  receiver.reset();
  avahi->unpublish(announcement);
  // The notice is a status to a screen reader.
  ASSERT_EQ(drive({"shown:status bar:Connection to the TV", "shown:label:Reconnecting to Stand-in TV…",
                   "expect:combo box:Stand-in TV", "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  // The program connects to it again until the mirroring ends: the TV asks
  // for no data in 30 s. Each step waits 20 s.
  bool idle = false;
  for (int tries = 0; tries < 3 && !idle; ++tries)
    idle = drive({"read:label:Status=Currently idle"}, report) == 0;
  ASSERT_TRUE(idle) << report << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "device removed: Stand-in TV")) << logEnd();
  // The alert is one to a screen reader, not a filler.
  EXPECT_EQ(
      drive({"shown:label:Stand-in TV is no longer available",
             "shown:alert:Stand-in TV is no longer available", "absent:label:Reconnecting to Stand-in TV…"},
            report),
      0)
      << report << logEnd(20);

  // Switched on again, it is listed again and the alert goes.
  startReceiver();
  ASSERT_TRUE(receiver->ready());
  ASSERT_NO_FATAL_FAILURE(announceReceiver());
  EXPECT_EQ(drive({"absent:label:Stand-in TV is no longer available", "expect:combo box:Stand-in TV",
                   "expect:push button:Start Mirroring"},
                  report),
            0)
      << report << logEnd(20);
}

// The TV is switched off by its remote during the mirroring and on again a
// few seconds later, a fresh receiver running nothing, before the
// reconnection reached it: as soon as it answers again the window no longer
// says that it is away, though the mirroring, which the reconnection cannot
// bring back, ends; the window says so, and the TV can be mirrored to.
TEST_F(ProgramCastMirroringTest, ATVSwitchedOffAndOnDuringTheMirroringIsNoLongerToldAwayOnceItAnswers) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
  std::string report;
  receiver.reset();
  avahi->unpublish(announcement);
  ASSERT_EQ(drive({"shown:label:Reconnecting to Stand-in TV…"}, report), 0) << report << logEnd(20);
  startReceiver();
  ASSERT_TRUE(receiver->ready());
  ASSERT_NO_FATAL_FAILURE(announceReceiver());
  ASSERT_TRUE(
      waitForText(log(), "\"Stand-in TV\" at " + std::string(PeerNamespace::kPeerAddress) + " answers again"))
      << logEnd(20);
  EXPECT_EQ(drive({"absent:label:Reconnecting to Stand-in TV…",
                   "absent:label:Stand-in TV is no longer available", "expect:combo box:Stand-in TV"},
                  report),
            0)
      << report << logEnd(20);
  // The mirroring ends: the TV asks for no data in 30 s. Each step waits 20 s.
  bool idle = false;
  for (int tries = 0; tries < 3 && !idle; ++tries)
    idle = drive({"read:label:Status=Currently idle"}, report) == 0;
  ASSERT_TRUE(idle) << report << logEnd(20);
  EXPECT_EQ(readFile(log()).find("device removed: Stand-in TV"), std::string::npos) << logEnd(20);
  EXPECT_EQ(drive({"shown:label:Mirroring to Stand-in TV stopped",
                   "absent:label:Stand-in TV is no longer available",
                   "absent:label:Reconnecting to Stand-in TV…", "press:push button:OK",
                   "absent:label:Stand-in TV is no longer available", "expect:combo box:Stand-in TV",
                   "press:push button:Start Mirroring", "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
      << "no LOAD reached the TV switched on again; " << logEnd(20);
}

// The TV's Cast service drops the connection and refuses new ones for a
// while, its description still answering: while the program connects again,
// the popover says so, naming the TV, in a notice and in the status line, and
// Stop Mirroring stays at hand, not covered by an alert.
void ProgramCastMirroringTest::loseTheCastConnection() {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
  receiver->command(Dict{{"cmd", "accept"}, {"enabled", false}});
  receiver->command(Dict{{"cmd", "close"}});
  std::string report;
  ASSERT_EQ(
      drive({"shown:label:Reconnecting to Stand-in TV…", "read:label:Status=Reconnecting to Stand-in TV…",
             "shown:push button:Stop Mirroring", "absent:label:Stand-in TV is no longer available"},
            report),
      0)
      << report << logEnd(20);
}

// When the TV answers again, the mirroring goes on and the notice goes.
// The reconnection finds the media playing and loads nothing: the stream's
// URL, and its token, went to the TV once.
TEST_F(ProgramCastMirroringTest, WhileTheTVIsConnectedAgainTheWindowSaysSoUntilItPlaysAgain) {
  ASSERT_NO_FATAL_FAILURE(loseTheCastConnection());
  receiver->command(Dict{{"cmd", "accept"}, {"enabled", true}});
  ASSERT_TRUE(waitForText(log(), "The lost device Stand-in TV answers again")) << logEnd(20);
  std::string report;
  EXPECT_EQ(drive({"absent:label:Reconnecting to Stand-in TV…", "expect:push button:Stop Mirroring",
                   "absent:label:Stand-in TV is no longer available"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(receiver->messagesOfType(kOCMediaNamespace, "LOAD").size(), 1u) << logEnd(20);
}

// The user stops meanwhile: the mirroring stops, and the window says so.
TEST_F(ProgramCastMirroringTest, WhileTheTVIsConnectedAgainTheUserCanStop) {
  ASSERT_NO_FATAL_FAILURE(loseTheCastConnection());
  std::string report;
  EXPECT_EQ(drive({"press:push button:Stop Mirroring", "expect:push button:Start Mirroring",
                   "absent:label:Reconnecting to Stand-in TV…",
                   "shown:label:Mirroring to Stand-in TV stopped", "read:label:Status=Currently idle"},
                  report),
            0)
      << report << logEnd(20);
}

// The sound option installs the virtual driver at the user's word; the
// stream then carries the system sound, and the user's output comes back
// after the stop.
TEST_F(ProgramCastMirroringTest, TheSystemSoundGoesWithTheScreenAndTheOutputComesBack) {
  PulseDaemon pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  ASSERT_TRUE(pulse.loadNullSink("test_speakers", "Test Speakers"));
  ASSERT_TRUE(pulse.setDefaultSink("test_speakers"));
  ASSERT_TRUE(writeToneWav(home.path() / "tone.wav", 1000, 120));
  auto tone = pulse.startClient({"paplay", (home.path() / "tone.wav").string()});
  ASSERT_TRUE(tone);
  startProgram(pulse.serverAddress());

  std::string report;
  ASSERT_EQ(drive({"press:check box:Play the computer's sound on TV", "press:push button:Install"}, report), 0)
      << report << readFile(log());
  ASSERT_TRUE(waitForText(log(), "Loaded the audio driver")) << logEnd() << readFile(log());
  // Agreeing to the driver leaves the option on: start once the TV is
  // chosen, which waits for the search for TVs to settle.
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "press:push button:Start Mirroring",
                   "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "Enable the system audio")) << logEnd();
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
      << "no LOAD reached the stand-in; " << logEnd();
  const std::string streams = fetchedStreams();
  EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams << logEnd();
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams << logEnd();
  EXPECT_NE(pulse.defaultSink(), std::optional<std::string>("test_speakers"))
      << "the output goes to the driver; " << logEnd();

  ASSERT_EQ(drive({"press:push button:Stop Mirroring"}, report), 0) << report;
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd();
  EXPECT_EQ(drive({"expect:push button:Start Mirroring"}, report), 0) << report;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (pulse.defaultSink() != std::optional<std::string>("test_speakers") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pulse.defaultSink(), std::optional<std::string>("test_speakers")) << logEnd();
  stopProgram();
}

}  // namespace
}  // namespace crvn::test

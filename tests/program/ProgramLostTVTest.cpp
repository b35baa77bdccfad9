// Two TVs are listed and the user mirrors to one of them, which then goes
// silent (switched to standby): it stays listed while the program tries to
// connect to it again; the user stops, it leaves the list, and no other TV
// takes its place. The list shows no TV chosen, Start asks for a TV and sends nothing
// to the other one, and when the TV answers again what was mirrored there is
// stopped, and it is the TV again. A TV silent for 20 s goes on mirroring
// by itself.
#include <gtest/gtest.h>

#include "tests/program/SecondHostProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoTVChosen =
    "No TV is chosen. Choose the TV to mirror to in the TV list, then start mirroring.";

class ProgramLostTVTest : public SecondHostProgramTest {
 protected:
  static constexpr const char* kSecondUUID = "5ec0d7005ec0d7005ec0d7005ec0d700";

  void SetUp() override {
    SecondHostProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    startSecond("Second TV", kSecondUUID, "Chromecast-5ec0d7005ec0d7005ec0d7005ec0d700");
  }
};

TEST_F(ProgramLostTVTest, ALostTVIsNotReplacedByAnotherAndIsTheTVAgainWhenBack) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_TRUE(waitForText(log(), "Add a supported device \"Second TV\"")) << logEnd();
  // The TV menu, the popover's first list, reads as its TV: the one that was
  // listed alone first and so chosen by itself, or none when both came at once.
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn("choose:combo box:*=Stand-in TV"));
  std::string report;
  const size_t secondBefore = secondLaunchesLoadsAndStops();

  ASSERT_EQ(silence(true), 0);
  // It stays listed while the program connects to it again, and Stop stays
  // at hand; once the user stops, the window says that the mirroring stopped.
  ASSERT_EQ(drive({"shown:label:Reconnecting to Stand-in TV…", "expect:combo box:Stand-in TV",
                   "press:push button:Stop Mirroring", "shown:label:Mirroring to Stand-in TV stopped",
                   "press:push button:OK"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "device removed: Stand-in TV")) << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "The chosen TV \"Stand-in TV\" is gone")) << logEnd(20);
  ASSERT_EQ(drive({"absent:combo box:Second TV", "press:push button:Start Mirroring",
                   std::string("read:label:Message=") + kNoTVChosen, "absent:combo box:Second TV"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(secondLaunchesLoadsAndStops(), secondBefore) << "the second TV was used; " << logEnd(20);
  EXPECT_EQ(readFile(log()).find("User starts mirroring a display to Second TV"), std::string::npos);

  // Answering again, it is sent the STOP of what was mirrored, without a
  // LAUNCH; it is listed and is the TV again: Start mirrors to it.
  const size_t launches = receiver->messagesOfType(kOCReceiverNamespace, "LAUNCH").size();
  ASSERT_EQ(silence(false), 0);
  const auto stop = receiver->waitFor(castMessage(kOCReceiverNamespace, "STOP"), 30s);
  ASSERT_TRUE(stop) << logEnd(20);
  EXPECT_EQ(parseJson((*stop)["data"].stringOr("")).value_or(Value())["sessionId"], Value("session-1"));
  EXPECT_EQ(receiver->messagesOfType(kOCReceiverNamespace, "LAUNCH").size(), launches);
  ASSERT_TRUE(waitForText(log(), "The chosen TV \"Stand-in TV\" is back")) << logEnd(20);
  const size_t loads = receiver->messagesOfType(kOCMediaNamespace, "LOAD").size();
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "press:push button:Start Mirroring",
                   "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_TRUE(receiver->waitFor(
      [&](const Value&) { return receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() > loads; }, 30s))
      << "no LOAD reached the stand-in again; " << logEnd(20);
  EXPECT_EQ(secondLaunchesLoadsAndStops(), secondBefore) << "the second TV was used; " << logEnd(20);
}

// The TV of a mirroring goes silent for 20 s (its replies are dropped, as
// when its Wi-Fi drops), long enough for the program to notice: it stays in
// the menu under its name, the program connects to it again by itself once
// it answers, and the mirroring goes on without the user's help, past the
// mirroring's own check.
class ProgramSilentTVTest : public SecondHostProgramTest {
 protected:
  void SetUp() override {
    SecondHostProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The stand-in fetches the mirrored stream for as long as it plays, as a
    // TV does, not only its first bytes.
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", fetched().string()},
                           {"bytes", int64_t(1) << 30},
                           {"timeoutMs", int64_t(600000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
  }
};

TEST_F(ProgramSilentTVTest, AMirroringGoesOnWhenTheTVAnswersAgainAfterAFewSeconds) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
  std::string report;
  // As long a silence as the README says a mirroring survives.
  const auto silent = std::chrono::steady_clock::now();
  ASSERT_EQ(silence(true), 0);
  ASSERT_TRUE(waitForText(log(), "The Cast device no longer answers its heartbeat")) << logEnd(20);
  ASSERT_EQ(drive({"shown:label:Reconnecting to Stand-in TV…", "expect:combo box:Stand-in TV"}, report), 0)
      << report << logEnd(20);
  std::this_thread::sleep_until(silent + 20s);
  ASSERT_EQ(silence(false), 0);
  ASSERT_TRUE(waitForText(log(), "The media plays again on \"Stand-in TV\"", 60s)) << logEnd(20);
  // Past the mirroring's own check, 30 s after the TV's last request.
  std::this_thread::sleep_until(silent + 45s);
  EXPECT_EQ(readFile(log()).find("Stop mirroring with error code"), std::string::npos) << logEnd(20);
  EXPECT_EQ(drive({"absent:label:Reconnecting to Stand-in TV…", "absent:label:Stand-in TV is no longer available",
                   "expect:push button:Stop Mirroring",
                   "expect:combo box:Stand-in TV"},
                  report),
            0)
      << report << logEnd(20);
  const std::string text = readFile(log());
  EXPECT_EQ(text.find("device removed: Stand-in TV"), std::string::npos) << logEnd(20);
  EXPECT_EQ(text.find("no further reconnection"), std::string::npos) << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

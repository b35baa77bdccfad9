// The user mirrors to the TV; then another host of its network announces a
// receiver that repeats the TV's uuid and friendly name, and the TV goes
// silent; the user stops the mirroring that the program tries to bring
// back. The look-alike is listed beside the TV, for the user to pick, but it
// is not the chosen TV: Start and a file to play ask for a TV and send it
// no play. Named as the TV, it may be asked what it runs for the stop owed
// to the TV; while the TV, silent, is still announced at its own address, its
// answer ends nothing: the alert that the TV will be stopped once reached
// stays. When the TV answers again at its own address, it is the TV again,
// shown with its address beside the look-alike's.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/program/SecondHostProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoTVChosen =
    "No TV is chosen. Choose the TV to mirror to in the TV list, then start mirroring.";
constexpr const char* kNoTVChosenForFile =
    "No TV is chosen. Choose the TV to play the file on in the TV list, then choose the file again.";

class ProgramLookAlikeTest : public SecondHostProgramTest {
 protected:
  // The user mirrors to the TV; the look-alike is announced and listed; the
  // TV goes silent and is gone; the look-alike stays listed, not chosen, ends
  // nothing owed to the TV, and Start asks for a TV.
  void mirrorThenLoseTheTVBesideALookAlike() {
    startProgram("unix:" + (home.path() / "no-sound-server").string());
    ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
    ASSERT_NO_FATAL_FAILURE(
        startSecond("Stand-in TV", kReceiverUUID, "Chromecast-10091e0010091e0010091e0010091e00"));
    ASSERT_TRUE(waitForText(log(), "repeats the uuid of \"Stand-in TV\"")) << logEnd(20);

    std::string report;
    ASSERT_EQ(silence(true), 0);
    // The program connects to the silent TV again until the user stops; then
    // the TV leaves the list at its next missed probe.
    ASSERT_EQ(drive({"shown:label:Reconnecting to Stand-in TV…", "press:push button:Stop Mirroring",
                     "shown:label:Mirroring to Stand-in TV stopped"},
                    report),
              0)
        << report << logEnd(20);
    ASSERT_TRUE(waitForText(log(), "The chosen TV \"Stand-in TV\" is gone")) << logEnd(20);
    ASSERT_TRUE(waitForText(
        log(), std::string("Add a supported device \"Stand-in TV\": host \"") + kSecondAddress + "\""))
        << "the look-alike was not listed; " << logEnd(20);
    ASSERT_EQ(drive({"shown:label:Mirroring to Stand-in TV stopped", "press:push button:OK",
                     "absent:combo box:Stand-in TV", "press:push button:Start Mirroring",
                     std::string("read:label:Message=") + kNoTVChosen},
                    report),
              0)
        << report << logEnd(20);
    // Asked what it runs, and its answer taken, once its connection is closed.
    ASSERT_TRUE(second->waitFor(
        [&](const Value&) {
          return !second->messagesOfType(kOCReceiverNamespace, "GET_STATUS").empty() &&
                 second->eventCount("disconnect") > 0;
        },
        60s))
        << "the look-alike was not asked what it runs; " << logEnd(20);
    EXPECT_EQ(readFile(log()).find(std::string("\"Stand-in TV\" at ") + kSecondAddress + " is reached again"),
              std::string::npos)
        << "the look-alike ended the stop owed to the TV; " << logEnd(20);
  }
};

TEST_F(ProgramLookAlikeTest, ALookAlikeIsNotTheTVOnceTheTVIsGone) {
  ASSERT_NO_FATAL_FAILURE(mirrorThenLoseTheTVBesideALookAlike());
  const auto clip = home.path() / "Holiday Clip.mp4";
  std::ofstream(clip) << "a file that is never read";
  std::string report;
  ASSERT_EQ(drive({"press:page tab:Play a File", "press:push button:Choose a Movie File…",
                   "type:text:File name:=" + clip.string(), "press:push button:Open",
                   std::string("read:label:Playback status=") + kNoTVChosenForFile},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(secondLaunchesLoadsAndStops(), 0u) << "the look-alike was used; " << logEnd(20);
  EXPECT_EQ(readFile(log()).find("The chosen TV \"Stand-in TV\" is back"), std::string::npos) << logEnd(20);
}

TEST_F(ProgramLookAlikeTest, TheTVAnsweringAgainAtItsOwnAddressIsTheTVAgain) {
  ASSERT_NO_FATAL_FAILURE(mirrorThenLoseTheTVBesideALookAlike());
  const size_t loads = receiver->messagesOfType(kOCMediaNamespace, "LOAD").size();
  ASSERT_EQ(silence(false), 0);
  ASSERT_TRUE(waitForText(
      log(), std::string("The chosen TV \"Stand-in TV\" is back at ") + PeerNamespace::kPeerAddress))
      << logEnd(20);
  std::string report;
  ASSERT_EQ(drive({"absent:label:Message",
                   std::string("expect:combo box:Stand-in TV (") + PeerNamespace::kPeerAddress + ")",
                   "press:push button:Start Mirroring", "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_TRUE(receiver->waitFor(
      [&](const Value&) { return receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() > loads; }, 30s))
      << "no LOAD reached the TV again; " << logEnd(20);
  EXPECT_EQ(secondLaunchesLoadsAndStops(), 0u) << "the look-alike was used; " << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

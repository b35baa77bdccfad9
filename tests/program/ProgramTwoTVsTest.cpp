// Two Cast TVs, each at its own address: what happens to the one that is not
// played to (it leaves the network, its stop is still owed and told) ends
// nothing of the play on the other, and covers none of its controls.
#include <gtest/gtest.h>

#include "tests/program/SecondHostProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

class ProgramTwoTVsTest : public SecondHostProgramTest {
 protected:
  static constexpr const char* kSecondUUID = "7e1e7e1e7e1e7e1e7e1e7e1e7e1e7e1e";

  void SetUp() override {
    SecondHostProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    startSecond("Second TV", kSecondUUID, "Chromecast-7e1e7e1e7e1e7e1e7e1e7e1e7e1e7e1e");
    if (HasFatalFailure()) return;
    startProgram("unix:" + (home.path() / "no-sound-server").string());
    ASSERT_TRUE(waitForText(log(), "Add a supported device \"Second TV\"")) << logEnd();
  }

  // The media STOPs that reached that receiver after its last LOAD.
  static size_t stopsAfterTheLastLoad(const CastReceiverPeer& tv) {
    size_t stops = 0;
    for (const Value& message : tv.messages()) {
      const auto data = parseJson(message["data"].stringOr(""));
      const std::string type = data ? (*data)["type"].stringOr("") : "";
      if (message["namespace"].stringOr("") == kOCMediaNamespace && type == "LOAD") stops = 0;
      if (type == "STOP") ++stops;
    }
    return stops;
  }
  // The log from the first line that holds the text on, or empty.
  std::string logFrom(const std::string& text) const {
    const std::string all = readFile(log());
    const size_t at = all.find(text);
    return at == std::string::npos ? std::string() : all.substr(at);
  }
};

// The second TV was mirrored and stopped; the first is mirrored; the second
// leaves the network. The mirroring to the first goes on, its Stop stops it,
// and a new Start plays there again.
TEST_F(ProgramTwoTVsTest, ATVLeavingTheNetworkEndsNothingOfTheMirroringToAnother) {
  std::string report;
  ASSERT_EQ(drive({"choose:combo box:*=Second TV", "press:push button:Start Mirroring",
                   "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(second->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << logEnd(20);
  ASSERT_EQ(drive({"press:push button:Stop Mirroring", "expect:push button:Start Mirroring"}, report), 0)
      << report << logEnd(20);
  ASSERT_TRUE(second->waitFor(castMessage(kOCMediaNamespace, "STOP"), 30s)) << logEnd(20);
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn("choose:combo box:*=Stand-in TV"));
  ASSERT_EQ(drive({"shown:push button:Stop Mirroring"}, report), 0) << report << logEnd(20);

  ASSERT_EQ(silenceSecond(true), 0);
  ASSERT_TRUE(waitForText(log(), "Media Renderer finished: Second TV", 60s)) << logEnd(20);
  // What its leaving made the program do has run by the time the window answers.
  ASSERT_EQ(
      drive({"shown:push button:Stop Mirroring", "absent:label:Second TV is no longer available"}, report), 0)
      << report << logEnd(20);
  const std::string after = logFrom("Media Renderer finishing: Second TV");
  EXPECT_EQ(after.find("Transport state has changed to CRVNDeviceTransportStateStopped"), std::string::npos)
      << after;
  EXPECT_EQ(stopsAfterTheLastLoad(*receiver), 0u) << logEnd(20);

  const size_t loads = receiver->messagesOfType(kOCMediaNamespace, "LOAD").size();
  ASSERT_EQ(drive({"press:push button:Stop Mirroring", "expect:push button:Start Mirroring"}, report), 0)
      << report << logEnd(20);
  EXPECT_TRUE(receiver->waitFor([&](const Value&) { return stopsAfterTheLastLoad(*receiver) > 0; }, 30s))
      << "no STOP reached the stand-in; " << logEnd(20);
  ASSERT_EQ(drive({"press:push button:Start Mirroring", "expect:push button:Stop Mirroring"}, report), 0)
      << report << logEnd(20);
  EXPECT_TRUE(receiver->waitFor(
      [&](const Value&) { return receiver->messagesOfType(kOCMediaNamespace, "LOAD").size() > loads; }, 30s))
      << "no LOAD reached the stand-in again; " << logEnd(20);
}

// A file plays on the first TV, which goes silent; the user stops it while
// it is lost, chooses the second TV and plays the file there. When the
// first TV's stop is told as owed, 30 s after the Stop, the file plays on
// on the second TV with its controls at hand, and the notice names the
// first TV until the user closes it.
TEST_F(ProgramTwoTVsTest, TheOwedStopOfATVEndsNothingOfTheFileOnAnother) {
  const auto movie = home.path() / "Clip.mp4";
  ASSERT_EQ(runCommand({"ffmpeg",
                        "-v",
                        "error",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=320x240:rate=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440",
                        "-t",
                        "8",
                        "-c:v",
                        "libx264",
                        "-pix_fmt",
                        "yuv420p",
                        "-c:a",
                        "aac",
                        movie.string()}),
            0);
  std::string report;
  ASSERT_EQ(drive({"choose:combo box:*=Stand-in TV", "press:page tab:Play a File",
                   "press:push button:Choose a Movie File…", "type:text:File name:=" + movie.string(),
                   "press:push button:Open", "shown:push button:Pause"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << logEnd(20);

  ASSERT_EQ(silence(true), 0);
  ASSERT_EQ(drive({"shown:label:Reconnecting to Stand-in TV…", "press:push button:Stop",
                   "shown:label:The file stopped playing on Stand-in TV", "press:push button:OK"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_EQ(
      drive({"choose:combo box:*=Second TV", "press:push button:Play", "shown:push button:Pause"}, report), 0)
      << report << logEnd(20);
  ASSERT_TRUE(second->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << logEnd(20);

  ASSERT_TRUE(waitForText(log(), "Stand-in TV may still be playing", 60s)) << logEnd(20);
  ASSERT_EQ(drive({"shown:label:Stand-in TV may still be playing", "shown:push button:Pause",
                   "shown:push button:Stop"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(stopsAfterTheLastLoad(*second), 0u) << logEnd(20);
  ASSERT_EQ(drive({"press:push button:Close this notice", "absent:label:Stand-in TV may still be playing",
                   "shown:push button:Stop"},
                  report),
            0)
      << report << logEnd(20);
}

// The TV menu reads as the source list, a list box of Qt's own, does: a
// screen reader that walks up from an entry finds the list and then the
// menu, each entry has its action, and the list tells the TV chosen as its
// selection. While the menu is open, the entry of a TV that leaves reads as
// disabled in place, and the screen reader is told so.
TEST_F(ProgramTwoTVsTest, TheTVMenuReadsAsAListBoxAndTheEntryOfATVThatLeftAsDisabled) {
  std::string report;
  ASSERT_EQ(drive({"choose:combo box:*=Second TV", "list-box:combo box:screen*",
                   "key:combo box:screen*=Escape", "collapsed:combo box:screen*"},
                  report),
            0)
      << report << logEnd(20);
  const auto output = home.path() / "menu.txt";
  auto run = accessibility->startDriving(
      "corvanetv",
      {"list-box:combo box:Second TV", "enabled-entry:combo box:Second TV=Stand-in TV",
       "disabled-entry:combo box:Second TV=Stand-in TV", "announces-state:list item:Stand-in TV=not enabled",
       "enabled-entry:combo box:Second TV=Second TV", "list-box:combo box:Second TV",
       "key:combo box:Second TV=Escape", "collapsed:combo box:Second TV"},
      output);
  ASSERT_TRUE(run);
  const bool open = waitForText(output, "OK enabled-entry:combo box:Second TV=Stand-in TV");
  // The stand-in is switched off: it ends its announcement too.
  receiver.reset();
  avahi->unpublish(announcement);
  EXPECT_TRUE(open);
  EXPECT_EQ(AccessibilitySession::finishDriving(run.get(), output, report), 0) << report << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

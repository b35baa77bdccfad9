// Two TVs are listed and the user mirrors to one of them, which then goes
// silent (switched to standby): no other TV takes its place. The list shows
// no TV chosen, Start asks for a TV and sends nothing to the other one, and
// when the TV answers again it is the TV again.
#include <gtest/gtest.h>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoTVChosen =
    "No TV is chosen. Choose the TV to mirror to in the TV list, then start mirroring.";

class ProgramLostTVTest : public CastReceiverProgramTest {
 protected:
  static constexpr const char* kSecondAddress = "10.77.0.3";
  static constexpr const char* kSecondUUID = "5ec0d7005ec0d7005ec0d7005ec0d700";
  // The routing table that holds the stand-in's silence.
  static constexpr const char* kSilenceTable = "77";

  void SetUp() override {
    CastReceiverProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The second TV is another host of the peer's network.
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "addr", "add", std::string(kSecondAddress) + "/24", "dev",
                          lan->peerLink()}),
              0);
    second =
        std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.host = kSecondAddress,
                                                                     .appId = "",
                                                                     .name = "Second TV",
                                                                     .uuid = kSecondUUID,
                                                                     .autoLaunch = true,
                                                                     .loadState = "PLAYING",
                                                                     .manufacturer = "Stand-in Electronics",
                                                                     .everyAddress = false,
                                                                     .netns = lan->name()});
    ASSERT_TRUE(second->ready());
    secondAnnouncement = avahi->publishAt(
        "second.local", kSecondAddress, "Chromecast-5ec0d7005ec0d7005ec0d7005ec0d700", "_googlecast._tcp",
        8009, {std::string("id=") + kSecondUUID, "md=Chromecast", "fn=Second TV"});
    ASSERT_GT(secondAnnouncement, 0);
    // What the stand-in sends goes by its own table, where its silence is put.
    ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "rule", "add", "from", PeerNamespace::kPeerAddress,
                          "lookup", kSilenceTable}),
              0);
  }
  void TearDown() override {
    CastReceiverProgramTest::TearDown();
    second.reset();
  }

  // The stand-in goes silent, as a TV in standby does, or answers again:
  // everything it sends to the program is dropped, with no link change.
  int silence(bool on) {
    return runCommand({"ip", "-n", lan->name(), "route", on ? "add" : "del", "blackhole",
                       std::string(PeerNamespace::kLocalAddress) + "/32", "table", kSilenceTable});
  }
  size_t secondLaunchesAndLoads() const {
    return second->messagesOfType(kOCReceiverNamespace, "LAUNCH").size() +
           second->messagesOfType(kOCMediaNamespace, "LOAD").size();
  }

  std::unique_ptr<CastReceiverPeer> second;
  pid_t secondAnnouncement = -1;
};

TEST_F(ProgramLostTVTest, ALostTVIsNotReplacedByAnotherAndIsTheTVAgainWhenBack) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_TRUE(waitForText(log(), "Add a supported device \"Second TV\"")) << logEnd();
  std::string report;
  // Both names begin with "S": the list holds whichever came first.
  ASSERT_EQ(drive({"choose:combo box:S*=Stand-in TV", "press:push button:Start Mirroring",
                   "expect:push button:Stop Mirroring"},
                  report),
            0)
      << report;
  ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
      << "no LOAD reached the stand-in; " << logEnd();
  ASSERT_TRUE(waitForText(log(), "Transport state has changed to CRVNDeviceTransportStatePlaying"))
      << logEnd();
  const size_t secondBefore = secondLaunchesAndLoads();

  ASSERT_EQ(silence(true), 0);
  ASSERT_EQ(drive({"shown:label:Stand-in TV is no longer available"}, report), 0) << report << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "device removed: Stand-in TV")) << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "The chosen TV \"Stand-in TV\" is gone")) << logEnd(20);
  ASSERT_EQ(drive({"absent:combo box:Second TV", "press:push button:OK", "press:push button:Start Mirroring",
                   std::string("read:label:Message=") + kNoTVChosen, "absent:combo box:Second TV"},
                  report),
            0)
      << report << logEnd(20);
  EXPECT_EQ(secondLaunchesAndLoads(), secondBefore) << "the second TV was used; " << logEnd(20);
  EXPECT_EQ(readFile(log()).find("User starts mirroring a display to Second TV"), std::string::npos);

  // Answering again, it is listed and is the TV again: Start mirrors to it.
  ASSERT_EQ(silence(false), 0);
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
  EXPECT_EQ(secondLaunchesAndLoads(), secondBefore) << "the second TV was used; " << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

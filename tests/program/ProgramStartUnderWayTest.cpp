// Two Cast TVs and the system sound: a start of the mirroring to the first
// TV waits for a sound server that is slow to answer, and the user chooses
// the second TV meanwhile. The start ends with that choice: the first TV
// gets nothing, and the window and the TV played to agree from then on.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/program/SecondHostProgramTest.h"
#include "tests/support/PulseDaemon.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

class ProgramStartUnderWayTest : public SecondHostProgramTest {
 protected:
  void SetUp() override {
    SecondHostProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    startSecond("Second TV", "7e1e7e1e7e1e7e1e7e1e7e1e7e1e7e1e",
                "Chromecast-7e1e7e1e7e1e7e1e7e1e7e1e7e1e7e1e");
    if (HasFatalFailure()) return;
    pulse = std::make_unique<PulseDaemon>();
    ASSERT_TRUE(pulse->running()) << pulse->error();
    ASSERT_TRUE(pulse->loadNullSink("test_speakers", "Test Speakers"));
    ASSERT_TRUE(pulse->setDefaultSink("test_speakers"));
    startProgram(pulse->serverAddress());
    ASSERT_TRUE(waitForText(log(), "Add a supported device \"Second TV\"")) << logEnd(20);
  }
  void TearDown() override {
    if (pulse) kill(pulse->pid(), SIGCONT);
    SecondHostProgramTest::TearDown();
    pulse.reset();
  }

  // Neither a LAUNCH nor a LOAD reached the TV first chosen.
  void expectNothingReachedTheFirstTV() {
    EXPECT_TRUE(receiver->messagesOfType(kOCReceiverNamespace, "LAUNCH").empty()) << logEnd(20);
    EXPECT_TRUE(receiver->messagesOfType(kOCMediaNamespace, "LOAD").empty()) << logEnd(20);
  }

  std::unique_ptr<PulseDaemon> pulse;
};

TEST_F(ProgramStartUnderWayTest, TheTVTurnedAwayFromDuringAStartGetsNothing) {
  std::string report;
  ASSERT_EQ(drive({"press:check box:Play the computer's sound on TV", "press:push button:Install",
                   "choose:combo box:*=Stand-in TV"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "Enable the system audio")) << logEnd(20);

  ASSERT_EQ(kill(pulse->pid(), SIGSTOP), 0);
  const int turned = drive({"press:push button:Start Mirroring", "choose:combo box:*=Second TV"}, report);
  ASSERT_EQ(kill(pulse->pid(), SIGCONT), 0);
  ASSERT_EQ(turned, 0) << report << logEnd(20);
  // (Behind the sound server's help, should its wait have run out before the choice.)
  EXPECT_EQ(drive({"expect:combo box:Second TV", "expect:push button:Start Mirroring",
                   "read:label:Status=Currently idle"},
                  report),
            0)
      << report << logEnd(20);
  expectNothingReachedTheFirstTV();

  // The start on the TV now chosen asks the sound server after the one that
  // was turned away from: once it plays, the earlier answer has come.
  ASSERT_EQ(drive({"press:push button:Start Mirroring", "expect:push button:Stop Mirroring",
                   "shown:label:Mirroring : Second TV*"},
                  report),
            0)
      << report << logEnd(20);
  ASSERT_TRUE(second->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << logEnd(20);
  expectNothingReachedTheFirstTV();
  EXPECT_NE(readFile(log()).find("The start of the mirroring to \"Stand-in TV\" is stopped"),
            std::string::npos)
      << logEnd(20);
  EXPECT_EQ(drive({"expect:combo box:Second TV", "expect:push button:Stop Mirroring"}, report), 0)
      << report << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

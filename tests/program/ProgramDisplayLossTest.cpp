// The X server goes away under the running program, as at the end of a
// session: the program ends by itself and cleanly, with what ran on the TV
// stopped, its log closed and no crash report.
#include <gtest/gtest.h>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

class ProgramDisplayLossTest : public CastReceiverProgramTest {
 protected:
  // Ends the X server and waits for the program's own end.
  void endTheSession() {
    display->stop();
    const int status = program->waitForExit(30s);
    program.reset();
    EXPECT_EQ(status, 0) << readFile(home.path() / "out.txt") << logEnd(20);
    const std::string text = readFile(log());
    EXPECT_NE(text.find("The X server went away"), std::string::npos) << logEnd(20);
    EXPECT_NE(text.find("Quit after the end of the X session"), std::string::npos) << logEnd(20);
    const std::filesystem::path report = log().parent_path() / "crash-report.txt";
    EXPECT_FALSE(std::filesystem::exists(report)) << readFile(report);
  }
};

TEST_F(ProgramDisplayLossTest, AnIdleProgramEndsCleanlyWithTheSession) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  std::string report;
  ASSERT_EQ(drive({"expect:combo box:Stand-in TV", "read:label:Status=Currently idle"}, report), 0) << report;
  endTheSession();
}

TEST_F(ProgramDisplayLossTest, AMirroringIsStoppedOnTheTVWhenTheSessionEnds) {
  startProgram("unix:" + (home.path() / "no-sound-server").string());
  ASSERT_NO_FATAL_FAILURE(mirrorToTheStandIn());
  endTheSession();
  EXPECT_TRUE(stopReachesTheReceiver()) << "no STOP reached the stand-in; " << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

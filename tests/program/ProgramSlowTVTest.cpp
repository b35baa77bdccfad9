// The one TV, announced before the program starts, whose web service comes
// up only after the program's first read of its description was refused: the
// search for TVs at the start waits for it, and it is chosen by itself.
#include <gtest/gtest.h>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

class ProgramSlowTVTest : public CastReceiverProgramTest {
 protected:
  // The stand-in's description port refuses connections, or takes them
  // again; it has done so when this returns.
  void describeTheStandIn(bool listening) {
    const auto taken = [&] {
      size_t count = 0;
      for (const Value& event : receiver->events("done")) count += event["cmd"].stringOr("") == "description";
      return count;
    };
    const size_t before = taken();
    receiver->command(Dict{{"cmd", "description"}, {"listening", listening}});
    ASSERT_TRUE(receiver->waitFor([&](const Value&) { return taken() > before; }, 30s))
        << "the stand-in did not change its description port";
  }
};

TEST_F(ProgramSlowTVTest, TheOneTVWhoseDescriptionFirstRefusedIsChosenOnceItAnswers) {
  ASSERT_NO_FATAL_FAILURE(describeTheStandIn(false));
  auto environment = accessibility->environment();
  environment["PULSE_SERVER"] = "unix:" + (home.path() / "no-sound-server").string();
  program = ChildProcess::start({programPath().string()}, {.environment = environment,
                                                           .outputFile = (home.path() / "out.txt").string()});
  ASSERT_TRUE(program);
  ASSERT_TRUE(waitForText(log(), "We could not connect to a device we found earlier")) << logEnd(20);
  ASSERT_NO_FATAL_FAILURE(describeTheStandIn(true));

  ASSERT_TRUE(waitForText(log(), "Add a supported device \"Stand-in TV\"")) << logEnd(20);
  ASSERT_TRUE(waitForText(log(), "The search for TVs has settled with")) << logEnd(20);
  EXPECT_NE(readFile(log()).find("The search for TVs has settled with one TV listed and none chosen yet: "
                                 "\"Stand-in TV\" is chosen"),
            std::string::npos)
      << logEnd(20);
  std::string report;
  EXPECT_EQ(drive({"expect:combo box:Stand-in TV"}, report), 0) << report << logEnd(20);
}

}  // namespace
}  // namespace crvn::test

// The program quits while many receivers it described have gone silent,
// still announced: their heartbeats and probes run on the request workers
// and time out while the program ends. Its exit is held 2.5 s after the
// destructors of its static objects would have run (a library preloaded for
// the test), so that whatever those workers still reach then is seen by the
// sanitizers. Each quit, by the menu, Ctrl-C or SIGTERM, ends the program
// with status 0, its log written, and nothing reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/program/CastReceiverProgramTest.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

// As many as the program describes at once: all are described at its start.
constexpr int kReceivers = 16;
// The receivers' addresses, 10.77.0.100 on, lie in this block.
constexpr const char* kReceiversBlock = "10.77.0.96/27";
constexpr const char* kUUIDPrefix = "5e1e0000";

std::string receiverAddress(int n) { return "10.77.0." + std::to_string(100 + n); }

class ProgramQuitTest : public CastReceiverProgramTest {
 protected:
  void SetUp() override {
    CastReceiverProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<std::string> argv = {
        "/usr/sbin/ip",
        "netns",
        "exec",
        lan->name(),
        "/usr/bin/python3",
        std::string(getenv("CRVN_SOURCE_DIR") ? getenv("CRVN_SOURCE_DIR") : ".") +
            "/tests/peers/cast/descriptions.py",
        "--uuid-prefix",
        kUUIDPrefix};
    for (int n = 0; n < kReceivers; ++n) {
      ASSERT_EQ(runCommand({"ip", "-n", lan->name(), "addr", "add", receiverAddress(n) + "/24", "dev",
                            lan->peerLink()}),
                0);
      argv.push_back(receiverAddress(n));
    }
    descriptions = ChildProcess::start(argv, {.outputFile = (home.path() / "descriptions.txt").string()});
    ASSERT_TRUE(descriptions);
    ASSERT_TRUE(waitForText(home.path() / "descriptions.txt", "ready"))
        << readFile(home.path() / "descriptions.txt");
    for (int n = 0; n < kReceivers; ++n) {
      char uuid[33];
      std::snprintf(uuid, sizeof uuid, "%s%024x", kUUIDPrefix, n);
      const std::string host = "receiver" + std::to_string(n) + ".local";
      ASSERT_GT(avahi->publishAt(
                    host, receiverAddress(n), std::string("Chromecast-") + uuid, "_googlecast._tcp", 8009,
                    {std::string("id=") + uuid, "md=Chromecast", "fn=Receiver " + std::to_string(n)}),
                0);
    }
    ASSERT_TRUE(
        avahi->waitUntilResolved(std::string("Chromecast-") + kUUIDPrefix + "00000000000000000000000f",
                                 "_googlecast._tcp", receiverAddress(kReceivers - 1)));
  }
  void TearDown() override {
    CastReceiverProgramTest::TearDown();
    silenceReceivers(false);
    if (descriptions) descriptions->stop();
  }

  // Everything the receivers send is dropped, as when their Wi-Fi drops.
  int silenceReceivers(bool on) {
    return runCommand({"ip", "-n", lan->name(), "rule", on ? "add" : "del", "pref", "60", "from",
                       kReceiversBlock, "blackhole"});
  }

  std::unique_ptr<ChildProcess> descriptions;
};

TEST_F(ProgramQuitTest, AQuitWhileSilentReceiversAreProbedEndsWithoutACrash) {
  const struct {
    const char* name;
    int signal;  // none: Quit in the application menu
  } quits[] = {{"menu Quit", 0}, {"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}};
  for (const auto& quit : quits) {
    SCOPED_TRACE(quit.name);
    auto environment = accessibility->environment();
    environment["PULSE_SERVER"] = "unix:" + (home.path() / "no-sound-server").string();
    environment["LD_PRELOAD"] = CRVN_EXIT_DELAY_LIBRARY;
    const auto out = home.path() / (std::string("out-") + std::to_string(quit.signal) + ".txt");
    // Each run's log alone: no line of the run before counts.
    std::filesystem::remove_all(log().parent_path());
    program = ChildProcess::start({programPath().string()},
                                  {.environment = environment, .outputFile = out.string()});
    ASSERT_TRUE(program);
    for (int n = 0; n < kReceivers; ++n)
      ASSERT_TRUE(waitForText(log(), "Add a supported device \"Receiver " + std::to_string(n) + "\"", 60s))
          << logEnd(20);

    // Their heartbeats time out, one after another, on their workers; the
    // quit comes once the first of them is given up.
    ASSERT_EQ(silenceReceivers(true), 0);
    ASSERT_TRUE(waitForText(log(), "device removed: Receiver ", 60s)) << logEnd(20);
    if (quit.signal) {
      kill(program->pid(), quit.signal);
    } else {
      std::string report;
      ASSERT_EQ(drive({"press:push button:Application menu", "press:menu item:Quit CorvaneTV"}, report), 0)
          << report;
    }
    const int status = program->waitForExit(60s);
    program.reset();
    // Where a sanitizer's report begins, if one was made.
    const std::string output = readFile(out);
    const size_t sanitized =
        std::min({output.find("==ERROR"), output.find("runtime error"), output.find("Sanitizer")});
    const std::string said = sanitized == std::string::npos ? logEnd(20) : output.substr(sanitized, 6000);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(sanitized, std::string::npos) << said;
    EXPECT_NE(readFile(log()).find("-[AppDelegate applicationWillTerminate:]"), std::string::npos)
        << logEnd(20);
    // The single-instance socket went with the program.
    EXPECT_FALSE(
        std::filesystem::exists(home.path() / "run" / ("corvanetv-" + std::to_string(getuid()) + ".socket")));
    ASSERT_EQ(silenceReceivers(false), 0);
  }
}

}  // namespace
}  // namespace crvn::test

// The program driven as a user drives it, through AT-SPI, against the Cast
// receiver stand-in that avahi-daemon announces in the test's network
// namespace: the stand-in becomes the TV, a press of the start button makes
// it load and fetch the screen's stream, a second press stops it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::test {
namespace {

using namespace std::chrono_literals;

// Waits (real time, bounded) until the file holds the text.
bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(ProgramCastMirroringTest, TheUserMirrorsTheScreenToTheReceiverAndStops) {
  if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
  // The streaming server serves on the address of the default route.
  VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  AvahiSandbox avahi;
  if (!avahi.error().empty()) GTEST_SKIP() << avahi.error();
  TempHome home;
  usePrivateRuntimeFolder(home);
  AccessibilitySession accessibility;
  if (!accessibility.error().empty()) GTEST_SKIP() << accessibility.error();

  CastReceiverPeer receiver({.host = "127.0.0.1",
                             .appId = "",
                             .name = "Stand-in TV",
                             .uuid = "c0ffee00c0ffee00c0ffee00c0ffee00",
                             .autoLaunch = true,
                             .loadState = "PLAYING",
                             .manufacturer = "Stand-in Electronics"});
  ASSERT_TRUE(receiver.ready());
  const auto fetched = (home.path() / "fetched.bin").string();
  receiver.command(Dict{{"cmd", "fetch"},
                        {"file", fetched},
                        {"bytes", int64_t(200000)},
                        {"timeoutMs", int64_t(30000)},
                        {"hosts", Array{Value("10.77.0.1")}}});
  ASSERT_GT(avahi.publish("Stand-in TV", "_googlecast._tcp", 8009,
                          {"id=c0ffee00c0ffee00c0ffee00c0ffee00", "md=Chromecast", "fn=Stand-in TV"}),
            0);

  Xvfb display(1280, 720);
  ASSERT_TRUE(display.running()) << display.error();
  auto painter = ChildProcess::start(
      {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=15"},
      {.environment = {{"SDL_AUDIODRIVER", "dummy"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}});
  ASSERT_TRUE(painter) << "no moving picture";

  auto environment = accessibility.environment();
  environment["PULSE_SERVER"] = "unix:" + (home.path() / "no-sound-server").string();
  auto program = ChildProcess::start({programPath().string()},
                                     {.environment = environment, .outputFile = (home.path() / "out.txt").string()});
  ASSERT_TRUE(program);
  const auto log = home.path() / ".local/state/CorvaneTV/corvanetv.log";
  ASSERT_TRUE(waitForText(log, "Add a supported device \"Stand-in TV\"")) << "the stand-in was not found";

  std::string report;
  ASSERT_EQ(accessibility.drive("corvanetv",
                                // The device menu shows its current device as its name.
                                {"expect:combo box:Stand-in TV", "press:push button:Start Mirroring",
                                 "expect:push button:Stop Mirroring"},
                                home.path(), report),
            0)
      << report;
  ASSERT_TRUE(receiver.waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s)) << "no LOAD reached the stand-in";
  const auto fetch = receiver.waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 30s);
  ASSERT_TRUE(fetch);
  EXPECT_EQ((*fetch)["status"], Value(int64_t(200)));
  EXPECT_EQ((*fetch)["bytes"], Value(int64_t(200000)));
  ASSERT_EQ(accessibility.drive("corvanetv", {"press:push button:Stop Mirroring"},
                                home.path(), report),
            0)
      << report;
  EXPECT_TRUE(receiver.waitFor(
      [&](const Value& event) {
        return castMessage(kOCMediaNamespace, "STOP")(event) || castMessage(kOCReceiverNamespace, "STOP")(event);
      },
      30s))
      << "no STOP reached the stand-in";
  EXPECT_EQ(accessibility.drive("corvanetv", {"expect:push button:Start Mirroring"}, home.path(), report), 0)
      << report;

  kill(program->pid(), SIGINT);
  EXPECT_EQ(program->waitForExit(20s), 0) << readFile(home.path() / "out.txt");
}

}  // namespace
}  // namespace crvn::test

#pragma once

// The program driven as a user drives it, through AT-SPI, against the Cast
// receiver stand-in on another host of its network (a peer namespace), which
// avahi-daemon announces in the test's network namespace, on a private X
// display. The program's own folders are in a private home; Ctrl-C ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MaskedCmafStream.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/SyntheticVideo.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

namespace crvn::test {

using namespace std::chrono_literals;

// Waits (real time, bounded) until the file holds the text.
inline bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class CastReceiverProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    // The program takes receivers only at other hosts of its local networks:
    // the stand-in is one, at the peer's address. The streaming server serves
    // on the address of the default route.
    std::string why;
    lan = PeerNamespace::create("cr", &why);
    ASSERT_TRUE(lan) << why;
    ASSERT_EQ(runCommand({"ip", "route", "add", "default", "via", PeerNamespace::kPeerAddress}), 0);
    avahi = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", lan->localLink()});
    if (!avahi->error().empty()) GTEST_SKIP() << avahi->error();
    usePrivateRuntimeFolder(home);
    // Only the accessibility session's bus: no client autolaunches one of its own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
    accessibility = std::make_unique<AccessibilitySession>();
    if (!accessibility->error().empty()) GTEST_SKIP() << accessibility->error();

    startReceiver();
    ASSERT_TRUE(receiver->ready());
    ASSERT_NO_FATAL_FAILURE(announceReceiver());

    display = std::make_unique<Xvfb>(displayWidth, displayHeight);
    ASSERT_TRUE(display->running()) << display->error();
  }
  void TearDown() override { stopProgram(); }

  // The stand-in, ready to fetch the first stream it loads (fetchedStreams()
  // ends that fetch; the time-out is only a bound).
  void startReceiver() {
    receiver = std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.host = PeerNamespace::kPeerAddress,
                                                                            .appId = "",
                                                                            .name = "Stand-in TV",
                                                                            .uuid = kReceiverUUID,
                                                                            .autoLaunch = true,
                                                                            .loadState = "PLAYING",
                                                                            .manufacturer = "Stand-in Electronics",
                                                                            .netns = lan->name()});
    if (!receiver->ready()) return;
    receiver->command(Dict{{"cmd", "fetch"},
                           {"file", fetched().string()},
                           {"bytes", int64_t(400000)},
                           {"timeoutMs", int64_t(120000)},
                           {"hosts", Array{Value("10.77.0.1")}}});
  }
  // Announces the stand-in, as a TV that is switched on does, and waits until
  // the announcement resolves: a TV switched on before the program starts is
  // there when the program first looks, however long the daemon takes.
  void announceReceiver() {
    announcement = avahi->publishAt("stand-in.local", PeerNamespace::kPeerAddress, kServiceName, "_googlecast._tcp",
                                    8009, {std::string("id=") + kReceiverUUID, "md=Chromecast", "fn=Stand-in TV"});
    ASSERT_GT(announcement, 0);
    ASSERT_TRUE(avahi->waitUntilResolved(kServiceName, "_googlecast._tcp", PeerNamespace::kPeerAddress))
        << "the stand-in's announcement does not resolve";
  }

  // Ends the program as Ctrl-C does; it quits cleanly.
  void stopProgram() {
    if (!program) return;
    kill(program->pid(), SIGINT);
    EXPECT_EQ(program->waitForExit(20s), 0) << readFile(home.path() / "out.txt");
    program.reset();
  }

  // Starts the program with the sound server and waits until it lists the
  // stand-in and its search for TVs has settled (the one TV listed then is
  // chosen by itself): what the user does next does not race the search.
  void startProgram(const std::string& soundServer) {
    auto environment = accessibility->environment();
    environment["PULSE_SERVER"] = soundServer;
    program = ChildProcess::start({programPath().string()},
                                  {.environment = environment, .outputFile = (home.path() / "out.txt").string()});
    ASSERT_TRUE(program);
    ASSERT_TRUE(waitForText(log(), "Add a supported device \"Stand-in TV\""))
        << "the stand-in was not found; " << logEnd(20);
    ASSERT_TRUE(waitForText(log(), "The search for TVs has settled")) << logEnd(20);
  }
  // The user mirrors to the stand-in, which plays; `pick` is the step that
  // has it chosen (by default it is the one TV listed, chosen by itself).
  void mirrorToTheStandIn(const std::string& pick = "expect:combo box:Stand-in TV") {
    std::string report;
    ASSERT_EQ(drive({pick, "press:push button:Start Mirroring", "expect:push button:Stop Mirroring"}, report),
              0)
        << report;
    ASSERT_TRUE(receiver->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s))
        << "no LOAD reached the stand-in; " << logEnd();
    ASSERT_TRUE(waitForText(log(), "Transport state has changed to CRVNDeviceTransportStatePlaying"))
        << logEnd();
  }
  int drive(const std::vector<std::string>& steps, std::string& report) {
    return accessibility->drive("corvanetv", steps, home.path(), report);
  }
  std::filesystem::path log() const { return home.path() / ".local/state/CorvaneTV/corvanetv.log"; }
  // The last lines of the program's log, early in a failure message: a
  // shortened report (the test command's summary) keeps only its start.
  std::string logEnd(size_t lines = 5) const {
    const std::string text = readFile(log());
    size_t start = text.size();
    for (size_t n = 0; n <= lines && start > 0; ++n) {
      const size_t end = text.rfind('\n', start - 1);
      start = end == std::string::npos ? 0 : end;
    }
    return "the program's log ends with:\n" + text.substr(start == 0 ? 0 : start + 1);
  }
  std::filesystem::path fetched() const { return home.path() / "fetched.bin"; }

  // The streams ffprobe finds in what the stand-in fetched, unmasked: the
  // fetch ends once the init segment and a media fragment have come.
  std::string fetchedStreams() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (size_t frames = 0;
         frames < 2 && receiver->eventCount("fetched") == 0 && std::chrono::steady_clock::now() < deadline;) {
      fragmentsOfMaskedStream(readFile(fetched()), frames);
      if (frames < 2) std::this_thread::sleep_for(100ms);
    }
    receiver->command(Dict{{"cmd", "endFetch"}});
    const auto fetch = receiver->waitFor([](const Value& e) { return e["event"].stringOr("") == "fetched"; }, 30s);
    if (!fetch) return "nothing fetched";
    if ((*fetch)["status"] != Value(int64_t(200))) return "fetch status " + writeJson(*fetch).value_or("");
    const std::string body = readFile(fetched());
    size_t frames = 0;
    const Data fragments = fragmentsOfMaskedStream(body, frames);
    const auto mp4 = home.path() / "fetched.mp4";
    std::ofstream(mp4, std::ios::binary)
        .write(reinterpret_cast<const char*>(fragments.data()), std::streamsize(fragments.size()));
    int status = -1;
    const std::string streams = commandOutput(
        "ffprobe -v error -show_entries stream=codec_name -of default=nw=1 " + mp4.string(), &status);
    return std::to_string(frames) + " frames, status " + std::to_string(status) + "\n" + streams;
  }
  // A STOP of the media or of the receiver application reached the stand-in.
  bool stopReachesTheReceiver() {
    return receiver
        ->waitFor(
            [&](const Value& event) {
              return castMessage(kOCMediaNamespace, "STOP")(event) ||
                     castMessage(kOCReceiverNamespace, "STOP")(event);
            },
            30s)
        .has_value();
  }

  static constexpr const char* kReceiverUUID = "c0ffee00c0ffee00c0ffee00c0ffee00";
  // The stand-in's service name is a real TV's, its model and 32 hex digits;
  // the TV's name for the user is the friendly name of its description.
  static constexpr const char* kServiceName = "Chromecast-5e1ec7ed5e1ec7ed5e1ec7ed5e1ec7ed";

  // The size of the program's X display, set before SetUp.
  uint32_t displayWidth = 1280;
  uint32_t displayHeight = 720;
  TempHome home;
  std::unique_ptr<PeerNamespace> lan;
  std::unique_ptr<AvahiSandbox> avahi;
  std::unique_ptr<AccessibilitySession> accessibility;
  std::unique_ptr<CastReceiverPeer> receiver;
  pid_t announcement = -1;
  std::unique_ptr<Xvfb> display;
  std::unique_ptr<ChildProcess> program;
};

}  // namespace crvn::test

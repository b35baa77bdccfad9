#include "bench/livestream/ProgramMirroring.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/Xvfb.h"

namespace crvn::bench {

using namespace std::chrono_literals;

namespace {
constexpr const char* kTVName = "Stand-in TV";
constexpr const char* kTVUuid = "c0ffee00c0ffee00c0ffee00c0ffee00";
constexpr const char* kServiceName = "Chromecast-5e1ec7ed5e1ec7ed5e1ec7ed5e1ec7ed";
}  // namespace

ProgramMirroring::ProgramMirroring() = default;

ProgramMirroring::~ProgramMirroring() { stop(); }

bool ProgramMirroring::fail(const std::string& why) {
  error_ = why;
  return false;
}

std::string ProgramMirroring::logEnd() const {
  const std::string log = test::readFile(home_.path() / ".local/state/CorvaneTV/corvanetv.log");
  return log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
}

std::string ProgramMirroring::televisionNamespace() const { return lan_ ? lan_->name() : ""; }

std::string ProgramMirroring::displayName() const { return display_ ? display_->displayName() : ""; }

bool ProgramMirroring::start() {
  if (!test::isolateNetwork()) return fail("no network namespace permitted (run as root)");
  if (auto reason = test::CastReceiverPeer::unavailableReason(); !reason.empty()) return fail(reason);
  std::string why;
  lan_ = test::PeerNamespace::create("ls", &why);
  if (!lan_) return fail(why);
  if (test::runCommand({"ip", "route", "add", "default", "via", test::PeerNamespace::kPeerAddress}) != 0)
    return fail("cannot add the default route");
  avahi_ = std::make_unique<test::AvahiSandbox>(std::vector<std::string>{"lo", lan_->localLink()});
  if (!avahi_->error().empty()) return fail(avahi_->error());
  test::usePrivateRuntimeFolder(home_);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-bench-bus", 1);
  accessibility_ = std::make_unique<test::AccessibilitySession>();
  if (!accessibility_->error().empty()) return fail(accessibility_->error());
  receiver_ = std::make_unique<test::CastReceiverPeer>(
      test::CastReceiverPeer::Options{.host = test::PeerNamespace::kPeerAddress,
                                      .appId = "",
                                      .name = kTVName,
                                      .uuid = kTVUuid,
                                      .autoLaunch = true,
                                      .loadState = "PLAYING",
                                      .manufacturer = "Stand-in Electronics",
                                      .netns = lan_->name()});
  if (!receiver_->ready()) return fail("the Cast stand-in did not start");
  if (avahi_->publishAt("stand-in.local", test::PeerNamespace::kPeerAddress, kServiceName, "_googlecast._tcp",
                        8009,
                        {std::string("id=") + kTVUuid, "md=Chromecast", std::string("fn=") + kTVName}) <= 0)
    return fail("the stand-in was not announced");
  display_ = std::make_unique<test::Xvfb>(1920, 1080);
  if (!display_->running()) return fail(display_->error());

  auto environment = accessibility_->environment();
  environment["PULSE_SERVER"] = "unix:" + (home_.path() / "no-sound-server").string();
  program_ = test::ChildProcess::start(
      {test::programPath().string()},
      {.environment = environment, .outputFile = (home_.path() / "out.txt").string()});
  if (!program_) return fail("the program did not start");
  std::string report;
  if (accessibility_->drive("corvanetv",
                            {std::string("expect:combo box:") + kTVName, "press:push button:Start Mirroring",
                             "expect:push button:Stop Mirroring"},
                            home_.path(), report) != 0)
    return fail("the mirroring did not start:\n" + report + "\n" + logEnd());
  const auto load = receiver_->waitFor(test::castMessage(kOCMediaNamespace, "LOAD"), 30s);
  if (!load) return fail("no LOAD reached the stand-in:\n" + logEnd());
  const auto data = parseJson((*load)["data"].stringOr(""));
  url_ = data ? (*data)["media"]["contentId"].stringOr("") : "";
  return url_.empty() ? fail("the LOAD names no stream") : true;
}

void ProgramMirroring::stop() {
  if (!program_) return;
  std::string report;
  accessibility_->drive("corvanetv", {"press:push button:Stop Mirroring"}, home_.path(), report);
  kill(program_->pid(), SIGINT);
  program_->waitForExit(20s);
  program_.reset();
}

}  // namespace crvn::bench

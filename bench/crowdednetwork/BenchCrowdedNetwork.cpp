// Runs the real program, as a new user starts it, on a crowded network: its
// own system bus and avahi, and a host of the LAN that announces, from an
// avahi-daemon of its own (crowd.py), the Cast receiver stand-in as the TV
// (before or after the others) and N other Cast receivers, each at an address
// of its own, whose description answers (tests/peers/cast/descriptions.py),
// is silent (the connection is taken, never answered) or is refused at once.
// The program's avahi learns them over the link, as from a real network.
// Every announcement is in place before the program starts. It prints the
// seconds from the program's start until the TV's description is read (as
// the stand-in sees it) and until the TV and every answering receiver are
// listed (from the program's log, which leaves out some lines about peers in
// a flood of them: a listing may show only when the search settles), how the
// search settled (the TV chosen by itself, where it is the one TV that answers), the
// program's processor use (% of a core) while idle from 60 to 90 s after its
// start, and, with "mirror", during a mirroring of its display to the TV
// (which fetches the stream as a TV does), with its threads, its resident
// memory and the machine's load averages then. CRVN_BENCH_PROGRAM=PATH runs
// that build of the program instead of this one's; CRVN_BENCH_LOG=FILE keeps
// a copy of the program's log there.
//
//   bench_crowded_network [answering=N] [silent=N] [refusing=N] [tv=first|last] [mirror]
//                         [idle=FROM-TO] [mirror-seconds=S] [avahi-cache=RECORDS]
// e.g. "answering=1000 silent=1000 tv=last" (defaults: no receiver but the TV, tv=last,
// idle=60-90, mirror-seconds=30, and avahi-daemon's own cache size, 4,096
// records, which about 1,000 receivers fill). As root, in a loopback-only network
// namespace (it makes one namespace of its own below that one and removes it):
//   unshare -n sh -c 'ip link set lo up; build/bench/crowdednetwork/bench_crowded_network answering=1000'
//
// The program's namespace holds 10.77.0.1 and 10.78.255.254/16; the LAN
// host's namespace 10.77.0.2 (the stand-in) and the receivers' 10.78.0.1
// onwards (250 to each third byte). Nothing is sent anywhere else.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerNamespace.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// First in the TV menu's order, where the user picks it among the others.
constexpr const char* kTVName = "A Stand-in TV";
constexpr const char* kTVUuid = "c0ffee00c0ffee00c0ffee00c0ffee00";
constexpr const char* kTVService = "Chromecast-5e1ec7ed5e1ec7ed5e1ec7ed5e1ec7ed";
constexpr const char* kCrowdUuidPrefix = "5ca1ab1e";
constexpr const char* kProgramCrowdAddress = "10.78.255.254";
constexpr auto kListingLimit = 300s;

struct Options {
  int answering = 0;
  int silent = 0;
  int refusing = 0;
  bool tvLast = true;
  bool mirror = false;
  int idleFrom = 60, idleTo = 90;
  int mirrorSeconds = 30;
  int avahiCache = 0;  // records the program's avahi-daemon caches; 0: its default
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
    if (name == "answering")
      options.answering = std::atoi(value.c_str());
    else if (name == "silent")
      options.silent = std::atoi(value.c_str());
    else if (name == "refusing")
      options.refusing = std::atoi(value.c_str());
    else if (name == "tv" && (value == "first" || value == "last"))
      options.tvLast = value == "last";
    else if (name == "mirror")
      options.mirror = true;
    else if (name == "mirror-seconds")
      options.mirrorSeconds = std::atoi(value.c_str());
    else if (name == "avahi-cache")
      options.avahiCache = std::atoi(value.c_str());
    else if (name == "idle" && value.find('-') != std::string::npos) {
      options.idleFrom = std::atoi(value.c_str());
      options.idleTo = std::atoi(value.c_str() + value.find('-') + 1);
    } else {
      std::fprintf(stderr, "bench_crowded_network: unknown argument %s\n", arg.c_str());
      return std::nullopt;
    }
  }
  if (options.answering < 0 || options.silent < 0 || options.refusing < 0 ||
      options.answering + options.silent + options.refusing > 250 * 250 ||
      options.idleTo <= options.idleFrom || options.avahiCache < 0)
    return std::nullopt;
  return options;
}

// The receivers' addresses: 10.78.0.1 to 10.78.0.250, then 10.78.1.1 ...
std::string crowdAddress(int n) {
  return "10.78." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The processor ticks (user and system, all threads), threads and resident
// memory of a process, from /proc.
struct ProcessFigures {
  uint64_t ticks = 0;
  int threads = 0;
  uint64_t residentKiB = 0;

  static ProcessFigures of(pid_t pid) {
    ProcessFigures figures;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = readFile(proc + "/stat");
    if (const size_t name = stat.rfind(')'); name != std::string::npos) {
      std::istringstream fields(stat.substr(name + 1));
      std::string field;
      for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14) figures.ticks += std::strtoull(field.c_str(), nullptr, 10);
    }
    std::istringstream status(readFile(proc + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Threads:")) figures.threads = std::atoi(line.c_str() + 8);
      if (line.starts_with("VmRSS:")) figures.residentKiB = std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return figures;
  }
};

// Percent of a core between two readings `seconds` apart.
double corePercent(const ProcessFigures& from, const ProcessFigures& to, double seconds) {
  return 100.0 * double(to.ticks - from.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

std::string loadAverages() {
  std::string load = readFile("/proc/loadavg");
  load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
  return load + " (" + std::to_string(std::thread::hardware_concurrency()) + " cores)";
}

// Reads the program's log as it grows: when the TV was listed, how many of
// the answering receivers were, and the lines telling how the search settled.
class LogReader {
 public:
  LogReader(fs::path log, SteadyClock::time_point start) : log_(std::move(log)), start_(start) {}

  void read() {
    std::ifstream in(log_);
    in.seekg(std::streamoff(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A log shorter than what was read was rotated: all of it is new.
    if (chunk.empty() && fs::exists(log_) && fs::file_size(log_) < offset_) offset_ = 0;
    const size_t end = chunk.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += end + 1;
    std::istringstream lines(chunk.substr(0, end + 1));
    static const std::string listed = "Add a supported device \"";
    for (std::string line; std::getline(lines, line);) {
      if (const size_t at = line.find(listed); at != std::string::npos) {
        const std::string name =
            line.substr(at + listed.size(), line.find('"', at + listed.size()) - at - listed.size());
        if (name == kTVName && !tvListed_) tvListed_ = secondsSince(start_);
        if (name.starts_with("Receiver ")) receivers_.insert(name);
      }
      // The log may leave out lines of a flood of additions: the list's size counts too.
      if (const size_t at = line.find(" supported devices available after the list refresh");
          at != std::string::npos && line.find("other supported") == std::string::npos) {
        const size_t number = line.rfind(' ', at - 1);
        largestList_ = std::max<size_t>(largestList_, std::strtoull(line.c_str() + number + 1, nullptr, 10));
      }
      static const std::string settled = "The search for TVs has settled with ";
      if (const size_t at = line.find(settled); at != std::string::npos && settled_.size() < 3) {
        settled_.push_back(line.substr(at));
        largestList_ =
            std::max<size_t>(largestList_, std::strtoull(line.c_str() + at + settled.size(), nullptr, 10));
      }
    }
  }
  std::optional<double> tvListed() const { return tvListed_; }
  // Answering receivers listed: by their names, or by the size of the list
  // without the TV where it is listed.
  size_t receiversListed(bool withTheTV) const {
    const size_t tv = withTheTV ? 1 : 0;
    return std::max(receivers_.size(), largestList_ - std::min(largestList_, tv));
  }
  const std::vector<std::string>& settled() const { return settled_; }

 private:
  fs::path log_;
  SteadyClock::time_point start_;
  uint64_t offset_ = 0;
  std::optional<double> tvListed_;
  std::set<std::string> receivers_;
  size_t largestList_ = 0;
  std::vector<std::string> settled_;
};

class Bench {
 public:
  explicit Bench(Options options) : options_(options) {}
  ~Bench() {
    if (program_) {
      kill(program_->pid(), SIGINT);
      if (program_->waitForExit(20s) != 0) program_->stop();
    }
    for (auto* peer : {&descriptions_, &crowd_})
      if (*peer) (*peer)->stop();
  }

  int run() {
    if (!setUp()) return 1;
    std::printf("crowd: %d answering, %d silent, %d refusing; the TV announced %s\n", options_.answering,
                options_.silent, options_.refusing, options_.tvLast ? "last" : "first");
    const auto start = SteadyClock::now();
    if (!startProgram()) return 1;
    LogReader log(logPath(), start);
    std::optional<double> allListed = options_.answering == 0 ? std::optional<double>(0) : std::nullopt;
    std::optional<double> tvDescribed;
    const auto observe = [&] {
      log.read();
      if (!allListed && log.receiversListed(tvDescribed.has_value()) >= size_t(options_.answering))
        allListed = secondsSince(start);
      if (!tvDescribed && receiver_->eventCount("http") > 0) tvDescribed = secondsSince(start);
      std::this_thread::sleep_for(100ms);
    };
    while (secondsSince(start) < options_.idleFrom) observe();
    const auto idleFrom = ProcessFigures::of(program_->pid());
    const auto idleFromAt = SteadyClock::now();
    while (secondsSince(start) < options_.idleTo) observe();
    const auto idleTo = ProcessFigures::of(program_->pid());
    const double idle = corePercent(idleFrom, idleTo, secondsSince(idleFromAt));
    const std::string idleLoad = loadAverages();
    // The TV and every answering receiver may take longer than the idle stretch.
    while ((!allListed || !tvDescribed) &&
           secondsSince(start) < std::chrono::duration<double>(kListingLimit).count())
      observe();
    log.read();

    const auto seconds = [](const std::optional<double>& at) {
      char text[32];
      if (at)
        std::snprintf(text, sizeof text, "%.1f s", *at);
      else
        std::snprintf(text, sizeof text, "not listed");
      return std::string(text);
    };
    std::printf(
        "TV described (its description read) after %s, listed (as the log tells) after %s; every answering "
        "receiver (%d) listed after %s (%zu listed)\n",
        seconds(tvDescribed).c_str(), seconds(log.tvListed()).c_str(), options_.answering,
        seconds(allListed).c_str(), log.receiversListed(tvDescribed.has_value()));
    for (const auto& line : log.settled()) std::printf("settled: %s\n", line.c_str());
    if (log.settled().empty()) std::printf("settled: no line tells that the search settled\n");
    std::printf("idle %d-%d s after the start: %.2f %% of a core, %d threads, %.1f MB resident; load %s\n",
                options_.idleFrom, options_.idleTo, idle, idleTo.threads, double(idleTo.residentKiB) / 1024.0,
                idleLoad.c_str());
    if (options_.mirror) mirror();
    if (const char* copy = getenv("CRVN_BENCH_LOG"))
      fs::copy_file(logPath(), copy, fs::copy_options::overwrite_existing);
    std::fflush(stdout);
    return 0;
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "bench_crowded_network: %s\n", why.c_str());
    return false;
  }
  fs::path logPath() const { return home_.path() / ".local/state/CorvaneTV/corvanetv.log"; }
  std::string logEnd() const {
    const std::string log = readFile(logPath());
    return log.substr(log.size() > 1500 ? log.size() - 1500 : 0);
  }

  bool setUp() {
    setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 0);
    if (!isolateNetwork()) return fail("no network namespace permitted (run as root)");
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) return fail(reason);
    // The crowd's servers and the program keep a descriptor for each receiver.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::string why;
    lan_ = PeerNamespace::create("cn", &why);
    if (!lan_) return fail(why);
    if (runCommand({"ip", "route", "add", "default", "via", PeerNamespace::kPeerAddress}) != 0)
      return fail("cannot add the default route");
    if (!addCrowdAddresses()) return fail("cannot add the receivers' addresses");
    avahi_ = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", lan_->localLink()},
                                            options_.avahiCache);
    if (!avahi_->error().empty()) return fail(avahi_->error());
    usePrivateRuntimeFolder(home_);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-bench-bus", 1);
    accessibility_ = std::make_unique<AccessibilitySession>();
    if (!accessibility_->error().empty()) return fail(accessibility_->error());
    receiver_ =
        std::make_unique<CastReceiverPeer>(CastReceiverPeer::Options{.host = PeerNamespace::kPeerAddress,
                                                                     .appId = "",
                                                                     .name = kTVName,
                                                                     .uuid = kTVUuid,
                                                                     .autoLaunch = true,
                                                                     .loadState = "PLAYING",
                                                                     .manufacturer = "Stand-in Electronics",
                                                                     .netns = lan_->name()});
    if (!receiver_->ready()) return fail("the Cast stand-in did not start");
    if (!serveDescriptions() || !announceCrowd()) return false;
    display_ = std::make_unique<Xvfb>(1920, 1080);
    if (!display_->running()) return fail(display_->error());
    return true;
  }

  // The receivers' addresses in the TV's namespace; the program reaches them
  // through the TV's end of the link (one neighbour however many there are),
  // and takes them for its local network by an address of its own there.
  bool addCrowdAddresses() {
    const int count = options_.answering + options_.silent + options_.refusing;
    const fs::path batch = home_.path() / "crowd-addresses";
    {
      std::ofstream out(batch);
      for (int n = 0; n < count; ++n)
        out << "addr add " << crowdAddress(n) << "/16 dev " << lan_->peerLink() << "\n";
    }
    if (count > 0 && runCommand({"ip", "-n", lan_->name(), "-batch", batch.string()}) != 0) return false;
    return runCommand({"ip", "addr", "add", std::string(kProgramCrowdAddress) + "/16", "dev",
                       lan_->localLink()}) == 0 &&
           runCommand({"ip", "route", "replace", "10.78.0.0/16", "via", PeerNamespace::kPeerAddress, "dev",
                       lan_->localLink()}) == 0;
  }

  std::vector<std::string> addresses(int first, int count) const {
    std::vector<std::string> list;
    for (int n = first; n < first + count; ++n) list.push_back(crowdAddress(n));
    return list;
  }

  // Waits (real time, bounded) until the process's output holds the text.
  bool waitForOutput(const fs::path& output, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      if (readFile(output).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool serveDescriptions() {
    if (options_.answering == 0) return true;
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     lan_->name(),
                                     "python3",
                                     std::string(CRVN_SOURCE_PATH) + "/tests/peers/cast/descriptions.py",
                                     "--uuid-prefix",
                                     kCrowdUuidPrefix};
    for (const auto& address : addresses(0, options_.answering)) argv.push_back(address);
    const fs::path output = home_.path() / "descriptions.txt";
    descriptions_ = ChildProcess::start(argv, {.outputFile = output.string()});
    if (!descriptions_ || !waitForOutput(output, "ready", 120s))
      return fail("the receivers' descriptions are not served: " + readFile(output));
    return true;
  }

  // One process on the LAN's host announces the TV and every receiver of
  // the crowd (answering ones first) and keeps the silent ones' ports.
  bool announceCrowd() {
    const int count = options_.answering + options_.silent + options_.refusing;
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     lan_->name(),
                                     "unshare",
                                     "-m",
                                     "/usr/bin/python3",
                                     std::string(CRVN_SOURCE_PATH) + "/bench/crowdednetwork/crowd.py",
                                     "--interface",
                                     lan_->peerLink(),
                                     "--uuid-prefix",
                                     kCrowdUuidPrefix,
                                     "--tv",
                                     PeerNamespace::kPeerAddress,
                                     kTVName,
                                     kTVUuid,
                                     kTVService};
    if (options_.tvLast) argv.push_back("--tv-last");
    argv.push_back("--silent");
    for (const auto& address : addresses(options_.answering, options_.silent)) argv.push_back(address);
    argv.push_back("--announce");
    for (const auto& address : addresses(0, count)) argv.push_back(address);
    const fs::path output = home_.path() / "crowd.txt";
    const auto began = SteadyClock::now();
    crowd_ = ChildProcess::start(argv, {.outputFile = output.string()});
    if (!crowd_ || !waitForOutput(output, "published", 300s))
      return fail("the receivers were not announced: " + readFile(output));
    std::printf("%d receivers and the TV announced in %.1f s\n", count, secondsSince(began));
    return true;
  }

  bool startProgram() {
    auto environment = accessibility_->environment();
    environment["PULSE_SERVER"] = "unix:" + (home_.path() / "no-sound-server").string();
    const char* programPath = getenv("CRVN_BENCH_PROGRAM");
    program_ =
        ChildProcess::start({programPath ? programPath : CRVN_PROGRAM_PATH},
                            {.environment = environment, .outputFile = (home_.path() / "out.txt").string()});
    return program_ ? true : fail("the program did not start");
  }

  // Mirrors the display to the TV, chosen in the menu as a user does, and
  // measures the program while the TV fetches the stream.
  void mirror() {
    std::string report;
    if (accessibility_->drive("corvanetv",
                              {std::string("choose:combo box:*=") + kTVName,
                               "press:push button:Start Mirroring", "expect:push button:Stop Mirroring"},
                              home_.path(), report) != 0) {
      fail("the mirroring did not start:\n" + report + "\n" + logEnd());
      return;
    }
    const auto load = receiver_->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 60s);
    const auto data = load ? parseJson((*load)["data"].stringOr("")) : std::nullopt;
    const std::string url = data ? (*data)["media"]["contentId"].stringOr("") : "";
    if (url.empty()) {
      fail("no LOAD reached the TV:\n" + logEnd());
      return;
    }
    // The TV fetches the stream from its own address, as a TV does after a LOAD.
    auto tv = ChildProcess::start(
        {"ip", "netns", "exec", lan_->name(), "curl", "-s", "-o", "/dev/null", "--interface",
         PeerNamespace::kPeerAddress, "--max-time", std::to_string(options_.mirrorSeconds + 20), url},
        {});
    std::this_thread::sleep_for(10s);  // the stream's start is not measured
    const auto from = ProcessFigures::of(program_->pid());
    const auto fromAt = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options_.mirrorSeconds));
    const auto to = ProcessFigures::of(program_->pid());
    std::printf("mirroring, %d s: %.2f %% of a core, %d threads, %.1f MB resident; load %s\n",
                options_.mirrorSeconds, corePercent(from, to, secondsSince(fromAt)), to.threads,
                double(to.residentKiB) / 1024.0, loadAverages().c_str());
    accessibility_->drive("corvanetv", {"press:push button:Stop Mirroring"}, home_.path(), report);
    if (tv) tv->stop();
  }

  Options options_;
  TempHome home_;
  std::unique_ptr<PeerNamespace> lan_;
  std::unique_ptr<AvahiSandbox> avahi_;
  std::unique_ptr<AccessibilitySession> accessibility_;
  std::unique_ptr<CastReceiverPeer> receiver_;
  std::unique_ptr<ChildProcess> descriptions_, crowd_;
  std::unique_ptr<Xvfb> display_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(
        stderr,
        "usage: bench_crowded_network [answering=N] [silent=N] [refusing=N] [tv=first|last] [mirror] "
        "[idle=FROM-TO] [mirror-seconds=S] [avahi-cache=RECORDS]\n");
    return 2;
  }
  return Bench(*options).run();
}

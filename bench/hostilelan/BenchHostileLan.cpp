// Runs the real program on a private X display, with its own system bus and
// avahi, beside a real DLNA renderer (gmediarender) and the Cast receiver
// stand-in (at an address of its own, as a television on the LAN), plays a
// file on the stand-in, then attacks it from eight LAN addresses, one attack
// at a time for a bounded time, and prints for each: the program's peak
// resident memory, the processor cores it used (on average and in its
// busiest second), how much its log file and its standard error grew and
// whether the log still holds its first line, how long a renderer switched
// on during the attack took to be added by the UPnP control point (seen in
// the log), and the probes: whether the television of the current play got
// its movie within 10 s each time it asked (from its own address), whether a
// stranger (10.77.0.11) asking the same got 404, and a connection to the
// proxy and to the websocket server when they listen.
// Before the attacks it prints what the TV and the stranger got of the whole
// movie and of a range; after the clone attack (a second receiver at its own
// address repeating the TV's uuid and name) what the stand-in and the clone
// were sent and whether the program's device list kept the TV; the same
// after the identity attacks (a forged goodbye of the TV's Cast service, a
// UPnP record of another host repeating its uuid).
// The websocket attack runs only while the receiver websocket server listens
// (9001 to 9010), which it does not for a Cast play; the proxy one only
// while the proxy listens. The announcement floods, the connection churns
// and the floods of requests for what does not exist (lan_flood.py) print
// what they sent and what came back; after the SSDP flood from the
// TV's address, the bench prints how many refusals the log holds and how
// many lines tell of lines left out; after the flapping receivers with huge
// names, how many of the program's own lines the log left out and how many
// lines begin with the time their names forge. CRVN_BENCH_DEBUG=1 prints the
// log's lines about a renderer not added, and the program's listening ports;
// CRVN_BENCH_PROGRAM=PATH runs that build of the program instead of this one's.
//
//   bench_hostile_lan [seconds per attack (20)] [attack names, in the order to run them...]
// As root, in a loopback-only network namespace (it makes namespaces of its
// own below that one and removes them):
//   unshare -n sh -c 'ip link set lo up; build/bench/hostilelan/bench_hostile_lan'
//
// The program's namespace holds 10.77.0.1 (the program); the peers'
// namespace holds 10.77.0.2 (gmediarender), 10.77.0.3 (the Cast stand-in),
// 10.77.0.4 (its clone) and the attackers' 10.77.0.11 to 10.77.0.18 (from
// 10.77.0.21 on, up to 2,000 of them, for the attacks that make the server
// close connections for room and those that ask for what does not exist).
// Nothing is sent anywhere else.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/hostilelan/IdentityAttacks.h"
#include "corvanetvsdk/CRVNDLNA/Zundra/OCCastConstants.h"
#include "platform/values/Json.h"
#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/AvahiSandbox.h"
#include "tests/support/CastReceiverPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GMediaRender.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramAddress = GMediaRender::kLocalAddress;
constexpr const char* kTVAddress = "10.77.0.3";
constexpr const char* kCloneAddress = "10.77.0.4";
constexpr const char* kTVName = "Stand-in TV";
constexpr const char* kTVUuid = "c0ffee00c0ffee00c0ffee00c0ffee00";
constexpr auto kServeLimit = 10s;
constexpr auto kProbeInterval = 4s;
constexpr auto kRendererDelay = 5s;  // into the attack, a renderer is switched on

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::vector<std::string> attackerAddresses() {
  std::vector<std::string> addresses;
  for (int host = 11; host <= 18; ++host) addresses.push_back("10.77.0." + std::to_string(host));
  return addresses;
}

std::string strangerAddress() { return attackerAddresses().front(); }

// The many addresses of the attacks that make the server close connections
// for room: the first `count` of 10.77.0.21 to 10.77.0.254, then of 10.77.1.1
// onwards (which reach the program by its default route).
std::vector<std::string> roomAddresses(int count = 32) {
  std::vector<std::string> addresses;
  for (int host = 21; host <= 254 && int(addresses.size()) < count; ++host)
    addresses.push_back("10.77.0." + std::to_string(host));
  for (int i = 0; int(addresses.size()) < count; ++i)
    addresses.push_back("10.77." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
  return addresses;
}
constexpr int kMostRoomAddresses = 2000;

// A TCP socket of that network namespace (this thread's when empty), made on
// a thread of its own that enters the namespace; -1 when that fails.
int socketIn(const std::string& netns) {
  if (netns.empty()) return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int fd = -1;
  std::thread([&] {
    const int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    if (setns(ns, CLONE_NEWNET) == 0) fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    close(ns);
  }).join();
  return fd;
}

struct Answer {
  double seconds = 0;  // until the status line came
  int status = 0;
  uint64_t bodyBytes = 0;  // read until the server closed or kServeLimit passed
};

// Connects from `source` (an address of the namespace `netns`) to the
// program's port at `destination`, sends the request and reads the status line, and with
// `wholeBody` the body until the server closes; none when no status line
// came within kServeLimit.
std::optional<Answer> ask(const std::string& netns, const std::string& source, uint16_t port,
                          const std::string& request, bool wholeBody,
                          const std::string& destination = kProgramAddress) {
  const auto start = SteadyClock::now();
  const int fd = socketIn(netns);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &address.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  address.sin_port = htons(port);
  inet_pton(AF_INET, destination.c_str(), &address.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::string head;
  size_t sent = 0;
  std::optional<Answer> answer;
  uint64_t received = 0;
  while (SteadyClock::now() - start < kServeLimit) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(kServeLimit - (SteadyClock::now() - start));
    pollfd events{fd, short(sent < request.size() ? POLLOUT : POLLIN), 0};
    if (poll(&events, 1, int(std::max<int64_t>(1, left.count()))) <= 0) continue;
    if (sent < request.size()) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
      continue;
    }
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received += uint64_t(n);
    if (head.size() < 16384) head.append(buffer, size_t(std::min<ssize_t>(n, 16384)));
    const size_t line = head.find("\r\n");
    if (!answer && line != std::string::npos && head.starts_with("HTTP/1.") && line > 9) {
      answer = Answer{secondsSince(start), std::atoi(head.c_str() + 9), 0};
      if (!wholeBody) break;
    }
  }
  close(fd);
  const size_t end = head.find("\r\n\r\n");
  if (answer && end != std::string::npos) answer->bodyBytes = received - (end + 4);
  return answer;
}

std::string get(const std::string& path, const std::string& extra = {}) {
  return "GET " + path + " HTTP/1.1\r\nHost: " + kProgramAddress + "\r\n" + extra +
         "Connection: close\r\n\r\n";
}

// The first port of the range that accepts a connection at the program's address.
std::optional<uint16_t> listeningPort(uint16_t first, uint16_t last) {
  for (uint16_t port = first; port <= last; ++port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, kProgramAddress, &address.sin_addr);
    const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (open) return port;
  }
  return std::nullopt;
}

// Asks the program once: how long it took to answer, and whether the answer
// was the expected one.
struct ProbeResult {
  std::optional<double> seconds;
  bool expected = false;
};
using Probe = std::function<ProbeResult()>;

struct ProbeFigures {
  int asked = 0;
  int expected = 0;
  double worst = 0;
};

// Samples the program's resident memory, its processor time and the growth
// of its log and of its standard error while an attack runs.
class Sampler {
 public:
  Sampler(pid_t pid, fs::path log, fs::path output)
      : pid_(pid), log_(std::move(log)), output_(std::move(output)) {
    lastLog_ = size(log_);
    firstOutput_ = size(output_);
    thread_ = std::thread([this] {
      while (!stop_) {
        sample();
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Sampler() { finish(); }
  void finish() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
      sample();
    }
  }
  uint64_t peakKiB() const { return peakKiB_; }
  uint64_t logBytes() const { return logGrowth_; }
  uint64_t outputBytes() const { return size(output_) - firstOutput_; }
  // Cores used on average, and in the busiest second; after finish().
  double averageCores() const {
    if (cpu_.size() < 2) return 0;
    return cores(cpu_.front(), cpu_.back());
  }
  double peakCores() const {
    double peak = 0;
    size_t from = 0;
    for (size_t to = 1; to < cpu_.size(); ++to) {
      while (from + 1 < to && cpu_[to].at - cpu_[from + 1].at >= 1s) ++from;
      if (cpu_[to].at - cpu_[from].at >= 1s) peak = std::max(peak, cores(cpu_[from], cpu_[to]));
    }
    return peak;
  }

 private:
  struct CpuSample {
    SteadyClock::time_point at;
    uint64_t ticks;  // user and system time of all the program's threads
  };
  static double cores(const CpuSample& from, const CpuSample& to) {
    const double seconds = std::chrono::duration<double>(to.at - from.at).count();
    return seconds > 0 ? double(to.ticks - from.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds : 0;
  }
  static uint64_t size(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : bytes;
  }
  void sample() {
    const std::string proc = "/proc/" + std::to_string(pid_);
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) peakKiB_ = std::max<uint64_t>(peakKiB_, std::stoull(line.substr(6)));
    // Fields 14 and 15 of stat, counted after the command name in parentheses (field 2).
    const std::string stat = readFile(proc + "/stat");
    if (const size_t name = stat.rfind(')'); name != std::string::npos) {
      std::istringstream fields(stat.substr(name + 1));
      std::string field;
      uint64_t ticks = 0;
      int number = 3;
      for (; number <= 15 && fields >> field; ++number)
        if (number >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
      if (number == 16) cpu_.push_back({SteadyClock::now(), ticks});
    }
    // A log that became shorter was rotated: all of the new one is growth.
    const uint64_t now = size(log_);
    logGrowth_ += now >= lastLog_ ? now - lastLog_ : now;
    lastLog_ = now;
  }
  pid_t pid_;
  fs::path log_, output_;
  uint64_t lastLog_ = 0, firstOutput_ = 0;
  std::atomic<uint64_t> peakKiB_{0}, logGrowth_{0};
  std::vector<CpuSample> cpu_;  // the sampling thread's until finish()
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Attack {
  std::string name;
  std::string what;
  std::vector<std::string> argv;      // run in the attackers' namespace
  bool announcesCast = false;         // eight mDNS announcements of Cast devices at the attackers' addresses
  std::vector<std::string> probes{};  // besides the TV's and the stranger's requests for the movie
  bool clonesTheTV = false;           // a second receiver at kCloneAddress with the TV's uuid and name
  bool watchesTheTV = false;          // what the stand-in was sent, and the device list, are printed
  std::vector<std::string> addresses{};  // the attacker's, when not attackerAddresses()
};

// What the Cast stand-in or its clone was sent so far.
struct CastCounts {
  size_t connects = 0, loads = 0, mediaStops = 0, receiverStops = 0, launches = 0;

  static CastCounts of(const CastReceiverPeer& peer) {
    return {peer.eventCount("connect"), peer.messagesOfType(kOCMediaNamespace, "LOAD").size(),
            peer.messagesOfType(kOCMediaNamespace, "STOP").size(),
            peer.messagesOfType(kOCReceiverNamespace, "STOP").size(),
            peer.messagesOfType(kOCReceiverNamespace, "LAUNCH").size()};
  }
  CastCounts since(const CastCounts& before) const {
    return {connects - before.connects, loads - before.loads, mediaStops - before.mediaStops,
            receiverStops - before.receiverStops, launches - before.launches};
  }
  std::string text() const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "%zu connections, %zu LAUNCH, %zu LOAD, %zu media STOP, %zu receiver STOP", connects,
                  launches, loads, mediaStops, receiverStops);
    return line;
  }
};

// The program's device-list refreshes in a stretch of its log: how many
// listed the TV at its own address only, at the clone's only, at both, or
// not at all, and how often a play lost its device.
std::string deviceListFigures(const std::string& log) {
  int refreshes = 0, tvOnly = 0, cloneOnly = 0, both = 0, neither = 0;
  bool atTV = false, atClone = false;
  const std::string listed = std::string("Add a supported device \"") + kTVName + "\": host \"";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Refresh the supported devices list") != std::string::npos) atTV = atClone = false;
    if (const size_t at = line.find(listed); at != std::string::npos) {
      const std::string host =
          line.substr(at + listed.size(), line.find('"', at + listed.size()) - at - listed.size());
      atTV |= host == kTVAddress;
      atClone |= host == kCloneAddress;
    }
    if (line.find("supported devices available after the list refresh") != std::string::npos &&
        line.find("other supported") == std::string::npos) {
      ++refreshes;
      (atTV ? (atClone ? both : tvOnly) : (atClone ? cloneOnly : neither))++;
    }
  }
  size_t lost = 0;
  for (size_t at = log.find("Target device has been lost"); at != std::string::npos;
       at = log.find("Target device has been lost", at + 1))
    ++lost;
  char text[200];
  std::snprintf(text, sizeof text,
                "%d list refreshes: the TV at its own address %d, at the clone's %d, at both %d, missing %d; "
                "device lost %zu times",
                refreshes, tvOnly, cloneOnly, both, neither, lost);
  return text;
}

// The refusals of announced UPnP devices in a stretch of the program's log,
// and the lines there that tell how many of its own lines, and of the
// strangers', were left out.
std::string refusalFigures(const std::string& log) {
  size_t refusals = 0, ownLeftOut = 0, strangersLeftOut = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    refusals += line.find("Refusing device ") != std::string::npos;
    ownLeftOut += line.ends_with(" log lines left out");
    strangersLeftOut += line.ends_with(" log lines about other peers left out");
  }
  char text[200];
  std::snprintf(
      text, sizeof text,
      "%zu device refusals logged; lines telling of lines left out: %zu of the program's own, %zu of "
      "strangers'",
      refusals, ownLeftOut, strangersLeftOut);
  return text;
}

class Bench {
 public:
  int run(std::chrono::seconds perAttack, const std::vector<std::string>& chosen) {
    if (!setUp()) return 1;
    fileRoute();
    std::printf("%-10s %-48s %7s %5s %5s %8s %7s %-5s %9s  %s\n", "attack", "", "peak MB", "cores", "peak",
                "log +KB", "err +KB", "start", "renderer",
                "probes (asked, answered as expected within 10 s, slowest s)");
    Attack quiet{"none", "no attack", {}, false, {}};
    if (proxyPort_) quiet.probes.push_back("proxy");
    if (wsPort_) quiet.probes.push_back("ws");
    measure(quiet, perAttack);
    if (getenv("CRVN_BENCH_DEBUG")) runCommand({"ss", "-ltnp"});
    const auto list = attacks();
    if (chosen.empty())
      for (const Attack& attack : list) measure(attack, perAttack);
    // Chosen attacks run in the order named, a name named twice twice.
    for (const auto& name : chosen)
      for (const Attack& attack : list)
        if (attack.name == name) measure(attack, perAttack);
    std::printf(
        "probes: media = the TV at %s asks for 1 KB of the movie, 200 or 206 expected; stranger = the "
        "same from %s, 404 expected; local and loopback = the same from this computer at %s and at "
        "127.0.0.1, 200 or 206 expected.\nstart: the log's first line is in the log (yes), only in a "
        "rotated log (.1, .2), or gone (no).\n",
        kTVAddress, strangerAddress().c_str(), kProgramAddress);
    return 0;
  }

  ~Bench() {
    if (renderer_) renderer_->stop();
    if (program_) {
      kill(program_->pid(), SIGINT);
      if (program_->waitForExit(20s) != 0) program_->stop();
    }
    for (auto& publication : tvPublications_)
      if (publication) publication->stop();
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "bench_hostile_lan: %s\n", why.c_str());
    return false;
  }

  const std::string& peersNamespace() const { return gmediarender_->namespaceName(); }

  bool setUp() {
    setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 0);
    if (!isolateNetwork()) return fail("no network namespace permitted (run as root)");
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) return fail(reason);
    std::string why;
    gmediarender_ = GMediaRender::start("Bench Renderer", "01234567-89ab-cdef-0123-456789000000", &why);
    if (!gmediarender_) return fail(why);
    // Its process is replaced by one of this bench's for each measure; the namespace stays.
    gmediarender_->stop();
    std::vector<std::string> peers = attackerAddresses();
    peers.insert(peers.end(), {kTVAddress, kCloneAddress});
    for (const auto& address : roomAddresses(kMostRoomAddresses)) peers.push_back(address);
    for (const auto& address : peers)
      if (runCommand({"ip", "-n", peersNamespace(), "addr", "add",
                      address + (address.starts_with("10.77.0.") ? "/24" : "/32"), "dev",
                      gmediarender_->peerLink()}) != 0)
        return fail("cannot add the peers' addresses");
    // The program serves on the address of its default route; the route ends in the peers' namespace.
    if (runCommand({"ip", "route", "add", "default", "via", GMediaRender::kPeerAddress}) != 0)
      return fail("cannot add the default route");
    avahi_ = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", "gma" + std::to_string(getpid())});
    if (!avahi_->error().empty()) return fail(avahi_->error());
    usePrivateRuntimeFolder(home_);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-bench-bus", 1);
    accessibility_ = std::make_unique<AccessibilitySession>();
    if (!accessibility_->error().empty()) return fail(accessibility_->error());
    receiver_ = standIn(kTVAddress);
    if (!receiver_->ready()) return fail("the Cast stand-in did not start");
    tvPublications_ = announceCast("stand-in-tv.local", kTVAddress, kTVName);
    if (!tvPublications_[0] || !tvPublications_[1]) return fail("avahi-publish did not start");
    display_ = std::make_unique<Xvfb>(1280, 720);
    if (!display_->running()) return fail(display_->error());

    auto environment = accessibility_->environment();
    environment["PULSE_SERVER"] = "unix:" + (home_.path() / "no-sound-server").string();
    // Another build of the program may be measured, as a figure to compare with.
    const char* programPath = getenv("CRVN_BENCH_PROGRAM");
    program_ = ChildProcess::start({programPath ? programPath : CRVN_PROGRAM_PATH},
                                   {.environment = environment, .outputFile = output().string()});
    if (!program_) return fail("the program did not start");
    if (!waitForLog(std::string("Add a supported device \"") + kTVName + "\"", 60s))
      return fail("the stand-in was not listed; the log ends with:\n" + logEnd());
    const std::string log = readFile(this->log());
    startLine_ = log.substr(0, log.find('\n'));
    return play();
  }

  // A Cast stand-in with the TV's name and uuid at that address of the peers' namespace.
  std::unique_ptr<CastReceiverPeer> standIn(const char* address) const {
    return std::make_unique<CastReceiverPeer>(
        CastReceiverPeer::Options{.host = address,
                                  .appId = "",
                                  .name = kTVName,
                                  .uuid = kTVUuid,
                                  .manufacturer = "Stand-in Electronics",
                                  .netns = peersNamespace()});
  }

  // Announces a Cast receiver of that name at that address (with the TV's
  // id, as a clone does), through the program's avahi.
  std::vector<std::unique_ptr<ChildProcess>> announceCast(const std::string& host, const std::string& address,
                                                          const std::string& instance) {
    std::vector<std::unique_ptr<ChildProcess>> publications;
    publications.push_back(ChildProcess::start({"avahi-publish", "-a", "-R", host, address}, {}));
    publications.push_back(
        ChildProcess::start({"avahi-publish", "-s", "-H", host, instance, "_googlecast._tcp", "8009",
                             std::string("id=") + kTVUuid, "md=Chromecast", std::string("fn=") + kTVName},
                            {}));
    return publications;
  }

  // Plays a minute's movie on the stand-in, as a user does.
  bool play() {
    movie_ = home_.path() / "Bench Clip.mp4";
    if (runCommand({"ffmpeg",
                    "-v",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=640x360:rate=25",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=440",
                    "-t",
                    "60",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "ultrafast",
                    "-pix_fmt",
                    "yuv420p",
                    "-c:a",
                    "aac",
                    movie_.string()}) != 0)
      return fail("ffmpeg could not make the movie");
    std::string report;
    if (accessibility_->drive("corvanetv",
                              {std::string("expect:combo box:") + kTVName, "press:page tab:Play a File",
                               "press:push button:Choose a Movie File…",
                               "type:text:File name:=" + movie_.string(), "press:push button:Open"},
                              home_.path(), report) != 0)
      return fail("the file could not be played:\n" + report);
    const auto load = receiver_->waitFor(castMessage(kOCMediaNamespace, "LOAD"), 30s);
    if (!load) return fail("no LOAD reached the stand-in; the log ends with:\n" + logEnd());
    const auto data = parseJson((*load)["data"].stringOr(""));
    const std::string url = data ? (*data)["media"]["contentId"].stringOr("") : "";
    const std::string prefix = std::string("http://") + kProgramAddress + ":";
    if (!url.starts_with(prefix)) return fail("the stand-in loaded " + url);
    const size_t slash = url.find('/', prefix.size());
    mediaPort_ = uint16_t(std::stoi(url.substr(prefix.size(), slash - prefix.size())));
    mediaPath_ = url.substr(slash);
    wsPort_ = listeningPort(9001, 9010);
    proxyPort_ = listeningPort(8081, 8090);
    std::printf("playing %s on the stand-in at %s; websocket server %s, proxy %s\n", url.c_str(), kTVAddress,
                wsPort_ ? std::to_string(*wsPort_).c_str() : "not listening",
                proxyPort_ ? std::to_string(*proxyPort_).c_str() : "not listening");
    return true;
  }

  // What the TV and a stranger get of the movie, whole and by a range.
  void fileRoute() {
    std::error_code error;
    const uint64_t size = fs::file_size(movie_, error);
    auto describe = [&](const std::string& source) {
      const auto whole = ask(peersNamespace(), source, mediaPort_, get(mediaPath_), true);
      const auto range =
          ask(peersNamespace(), source, mediaPort_, get(mediaPath_, "Range: bytes=1000-1999\r\n"), true);
      char text[160];
      std::snprintf(text, sizeof text,
                    "%d and %llu of %llu bytes, for a range of 1000 bytes %d and %llu bytes",
                    whole ? whole->status : 0, whole ? (unsigned long long)whole->bodyBytes : 0ULL,
                    (unsigned long long)size, range ? range->status : 0,
                    range ? (unsigned long long)range->bodyBytes : 0ULL);
      return std::string(text);
    };
    std::printf("file route: the TV at %s got %s\n", kTVAddress, describe(kTVAddress).c_str());
    std::printf("file route: a stranger at %s got %s\n", strangerAddress().c_str(),
                describe(strangerAddress()).c_str());
  }

  std::string logEnd() const {
    const std::string text = readFile(log());
    return text.substr(text.size() - std::min<size_t>(text.size(), 3000));
  }
  fs::path output() const { return home_.path() / "out.txt"; }
  fs::path log() const { return home_.path() / ".local/state/CorvaneTV/corvanetv.log"; }
  fs::path rotatedLog() const { return fs::path(log().string() + ".1"); }

  // Whether the program's log (any of its files) holds the text, waiting at most `limit`.
  bool waitForLog(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      for (const auto& file : {log(), rotatedLog()})
        if (readFile(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Where the log's first line is now: "yes" (the log), ".1" or ".2" (only a rotated log) or "no".
  std::string startLineKept() const {
    if (readFile(log()).find(startLine_) != std::string::npos) return "yes";
    if (readFile(rotatedLog()).find(startLine_) != std::string::npos) return ".1";
    return readFile(fs::path(log().string() + ".2")).find(startLine_) != std::string::npos ? ".2" : "no";
  }

  // In the three log files: how many of the program's own lines the lines
  // "... N log lines left out" count, and how many lines begin with the time
  // that the flapping names forge (lan_flood.py).
  struct LogCounts {
    uint64_t ownLeftOut = 0, forged = 0;
  };
  LogCounts logCounts() const {
    LogCounts counts;
    for (const auto& file : {log(), rotatedLog(), fs::path(log().string() + ".2")}) {
      std::istringstream lines(readFile(file));
      for (std::string line; std::getline(lines, line);) {
        counts.forged += line.starts_with("1999-12-31 23:59:59.000");
        const size_t mark = line.find("] ... ");
        if (mark != std::string::npos && line.ends_with(" log lines left out"))
          counts.ownLeftOut += std::strtoull(line.c_str() + mark + 6, nullptr, 10);
      }
    }
    return counts;
  }

  std::vector<Attack> attacks() const {
    const std::string source = CRVN_SOURCE_PATH;
    const std::string hostile = source + "/tests/peers/upnp/hostile_device.py";
    const std::string lan = source + "/bench/hostilelan/lan_attacker.py";
    const std::string program = kProgramAddress;
    const std::string media = program + ":" + std::to_string(mediaPort_);
    auto upnp = [&](std::vector<std::string> arguments) {
      std::vector<std::string> argv{"python3", hostile};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return argv;
    };
    auto on = [&](std::vector<std::string> arguments) {
      std::vector<std::string> argv{"python3", lan};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return argv;
    };
    // Connections the server must close for room, from these addresses (lan_attacker.py makeroom).
    auto room = [&](const char* name, const char* what, const char* stalled, const char* paused,
                    const char* kept, std::vector<std::string> addresses) {
      return Attack{name,
                    what,
                    on({"makeroom", "--target", media, "--path", mediaPath_, "--stalled", stalled, "--paused",
                        paused, "--kept", kept}),
                    false,
                    {"local", "loopback"},
                    false,
                    false,
                    std::move(addresses)};
    };
    std::vector<Attack> list{
        {"castdesc", "a 2.6 MB Cast description announced 8 times", on({"castdesc"}), true},
        {"hang", "64 never-answering description URLs a host",
         upnp({"hang", "--devices", "64", "--rate", "400", "--rounds", "1000"})},
        {"squat", "NOTIFY flood, max-age 86400, valid renderers",
         upnp({"squat", "--devices", "64", "--rate", "50", "--rounds", "1000"})},
        {"forge", "NOTIFY flood, max-age 86400, forged paths",
         upnp({"forge", "--devices", "40", "--rate", "400", "--rounds", "1000"})},
        {"keepalive", "16 idle keep-alive connections a host, media port",
         on({"keepalive", "--target", media})},
        {"slowloris", "16 slowloris connections a host, media port", on({"slowloris", "--target", media})},
        {"noread", "16 connections a host asking the movie, never read",
         on({"noread", "--target", media, "--path", mediaPath_})},
        {"longpath", "4 connections a host asking 15 KB paths", on({"longpath", "--target", media})},
        room("makeroom", "32 hosts: 64 stalled, 32 kept, reopened at once", "2", "0", "1", roomAddresses()),
        room("held", "32 hosts: 64 stalled/32 paused/32 kept, reopened", "2", "1", "1", roomAddresses()),
        room("heldwide", "96 hosts: 192 stalled/96 paused/96 kept, reopened", "2", "1", "1",
             roomAddresses(96)),
        room("heldone", "1 host: 200 stalled/100 paused/100 kept, reopened", "200", "100", "100",
             roomAddresses(1)),
        room("heldmany", "1,100 hosts: 1,100 stalled/1,100 paused, reopened", "1", "1", "0",
             roomAddresses(1100))};
    if (proxyPort_)
      list.push_back({"proxynoread",
                      "16 proxy connections a host, never read",
                      on({"noread", "--target", program + ":" + std::to_string(*proxyPort_), "--path",
                          "/proxy/0123456789abcdef0123456789abcdef.mp4"}),
                      false,
                      {"proxy"}});
    if (wsPort_)
      list.push_back({"wsclose",
                      "5 websocket handshakes a second a host, unanswered",
                      on({"wsclose", "--target", program + ":" + std::to_string(*wsPort_)}),
                      false,
                      {"ws"}});
    for (auto& identity : bench::identityAttacks(source, program, kTVName, kTVName, kTVUuid))
      list.push_back({std::move(identity.name),
                      std::move(identity.what),
                      std::move(identity.argv),
                      false,
                      {},
                      false,
                      true});
    for (auto& attack : floodAttacks()) list.push_back(std::move(attack));
    // Last: a clone that takes the TV's place in the device list may end the play the others need.
    list.push_back({"clone",
                    std::string("a clone of the TV at ") + kCloneAddress + " (its uuid, name)",
                    {},
                    false,
                    {},
                    true});
    return list;
  }

  // Floods of announcements, of new connections and of requests (lan_flood.py).
  std::vector<Attack> floodAttacks() const {
    const std::string script = std::string(CRVN_SOURCE_PATH) + "/bench/hostilelan/lan_flood.py";
    const std::string media = std::string(kProgramAddress) + ":" + std::to_string(mediaPort_);
    auto flood = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.begin(), {"python3", script});
      return arguments;
    };
    auto churn = [&](const char* mode) {
      return flood({mode, "--target", media, "--path", mediaPath_, "--rate", "3000"});
    };
    // Endless requests for what does not exist, from many hosts (the room addresses).
    auto misses = [&](const std::string& target, const char* path, const char* connections, int hosts,
                      const char* name, const char* what) {
      return Attack{name,
                    what,
                    flood({"misses", "--target", target, "--path", path, "--connections", connections}),
                    false,
                    {"local", "loopback"},
                    false,
                    false,
                    roomAddresses(hosts)};
    };
    std::vector<Attack> list{
        misses(media, "/guess-", "4", 100, "miss100", "100 hosts, 4 connections each asking 404s"),
        misses(media, "/guess-", "2", 1100, "miss1100", "1,100 hosts, 2 connections each asking 404s"),
        misses(media, "/guess-", "2", kMostRoomAddresses, "miss2000",
               "2,000 hosts, 2 connections each asking 404s")};
    // What is there, asked by strangers: the program's capabilities list (38 KB).
    Attack resource = misses(media, "/bundle/capabilities.plist", "4", 100, "bundle100",
                             "100 hosts, 4 connections each asking a resource");
    resource.argv.push_back("--exact");
    list.push_back(std::move(resource));
    // A host that takes the TV's address.
    Attack television =
        misses(media, "/guess-", "4", 1, "tvmiss", "the TV's address, 4 connections asking 404s");
    television.addresses = {kTVAddress};
    list.push_back(std::move(television));
    if (proxyPort_) {
      list.push_back(misses(std::string(kProgramAddress) + ":" + std::to_string(*proxyPort_), "/proxy/guess-",
                            "4", 100, "proxymiss", "100 hosts, 4 proxy connections each asking 404s"));
      list.back().probes.push_back("proxy");
    }
    for (Attack attack : std::initializer_list<Attack>{
             {"announce", "15/s new Cast names at the TV's address, 15/s at ours",
              flood({"announce", "--tv", kTVAddress, "--program", kProgramAddress, "--rate", "15"})},
             {"ssdpspoof", "500/s SSDP NOTIFYs from the TV's address",
              flood({"ssdpspoof", "--tv", kTVAddress, "--rate", "500"})},
             {"flapname", "20 Cast names, 60 KB names, 404 every 7 s, goodbyes",
              flood({"flapname", "--program", kProgramAddress, "--period", "10"})},
             {"churnget", "3,000 connections/s, one GET each, media port", churn("churn-get")},
             {"churnjunk", "3,000 connections/s, 200 junk bytes each", churn("churn-junk")},
             {"churnbare", "3,000 connections/s, closed at once", churn("churn-bare")}})
      list.push_back(std::move(attack));
    return list;
  }

  Probe probe(const std::string& kind) const {
    auto expecting = [](std::optional<Answer> answer, const std::function<bool(int)>& expected) {
      return ProbeResult{answer ? std::optional<double>(answer->seconds) : std::nullopt,
                         answer && expected(answer->status)};
    };
    if (kind == "ws")
      return [this, expecting] {
        return expecting(
            ask({}, kProgramAddress, *wsPort_,
                std::string("GET / HTTP/1.1\r\nHost: ") + kProgramAddress +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
                false),
            [](int status) { return status == 101; });
      };
    if (kind == "proxy")
      return [this, expecting] {
        return expecting(ask({}, kProgramAddress, *proxyPort_, get("/proxy/none.mp4"), false),
                         [](int status) { return status > 0; });
      };
    if (kind == "local" || kind == "loopback") {
      // This computer, at its LAN address or at loopback, asks what the TV asks.
      const std::string address = kind == "local" ? kProgramAddress : "127.0.0.1";
      return [this, expecting, address] {
        return expecting(
            ask({}, address, mediaPort_, get(mediaPath_, "Range: bytes=0-1023\r\n"), false, address),
            [](int status) { return status / 100 == 2; });
      };
    }
    const bool stranger = kind == "stranger";
    return [this, expecting, stranger] {
      return expecting(ask(peersNamespace(), stranger ? strangerAddress() : kTVAddress, mediaPort_,
                           get(mediaPath_, "Range: bytes=0-1023\r\n"), false),
                       [stranger](int status) { return stranger ? status == 404 : status / 100 == 2; });
    };
  }

  // Switches a new renderer on; the seconds until the program added it, or none.
  std::optional<double> rendererAdded(int number, SteadyClock::time_point until) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "01234567-89ab-cdef-0123-4567890000%02d", number % 100);
    const std::string name = "Bench Renderer " + std::to_string(number);
    renderer_ =
        ChildProcess::start({"/usr/sbin/ip", "netns", "exec", peersNamespace(), "/usr/bin/gmediarender", "-I",
                             gmediarender_->peerLink(), "-f", name, "-u", uuid, "--gstout-audiopipe",
                             "fakesink sync=true", "--gstout-videopipe", "fakesink sync=true"},
                            {});
    const auto start = SteadyClock::now();
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(until - start);
    if (!renderer_ || !waitForLog("OnMRAdded Device [" + name + "]", std::max(limit, 1s)))
      return std::nullopt;
    return secondsSince(start);
  }

  void measure(const Attack& attack, std::chrono::seconds duration) {
    std::vector<std::unique_ptr<ChildProcess>> publications;
    std::unique_ptr<ChildProcess> attacker;
    std::unique_ptr<CastReceiverPeer> clone;
    const CastCounts tvBefore = CastCounts::of(*receiver_);
    const uint64_t logStart = readFile(log()).size();
    const LogCounts countsBefore = logCounts();
    Sampler sampler(program_->pid(), log(), output());
    const auto start = SteadyClock::now();
    const auto end = start + duration;
    if (!attack.argv.empty()) {
      std::vector<std::string> argv{"/usr/sbin/ip", "netns", "exec", peersNamespace()};
      argv.insert(argv.end(), attack.argv.begin(), attack.argv.end());
      for (const auto& address : attack.addresses.empty() ? attackerAddresses() : attack.addresses)
        argv.insert(argv.end(), {"--address", address});
      if (attack.argv[1].find("/bench/hostilelan/") != std::string::npos)
        argv.insert(argv.end(), {"--lifetime", std::to_string(duration.count())});
      attacker = ChildProcess::start(
          argv, {.outputFile = (home_.path() / ("attack-" + attack.name + ".txt")).string()});
    }
    if (attack.announcesCast) {
      int number = 0;
      for (const auto& address : attackerAddresses()) {
        const std::string host = "hostile-" + std::to_string(++number) + ".local";
        const std::string name = "Hostile Cast " + std::to_string(number);
        char id[40];
        std::snprintf(id, sizeof id, "badc0de%025d", number);
        publications.push_back(ChildProcess::start({"avahi-publish", "-a", "-R", host, address}, {}));
        publications.push_back(
            ChildProcess::start({"avahi-publish", "-s", "-H", host, name, "_googlecast._tcp", "8009",
                                 std::string("id=") + id, "md=Chromecast", "fn=" + name},
                                {}));
      }
    }
    if (attack.clonesTheTV) {
      clone = standIn(kCloneAddress);
      for (auto& publication :
           announceCast("stand-in-tv-2.local", kCloneAddress, std::string(kTVName) + " (2)"))
        publications.push_back(std::move(publication));
    }

    std::vector<std::string> probes{"media", "stranger"};
    probes.insert(probes.end(), attack.probes.begin(), attack.probes.end());
    std::vector<ProbeFigures> figures(probes.size());
    std::atomic<bool> probing{true};
    std::thread prober([&] {
      std::this_thread::sleep_for(2s);
      while (probing) {
        const auto round = SteadyClock::now();
        for (size_t i = 0; i < probes.size(); ++i) {
          const auto result = probe(probes[i])();
          ++figures[i].asked;
          figures[i].expected += result.expected;
          figures[i].worst = std::max(figures[i].worst, result.seconds.value_or(kServeLimit.count()));
        }
        while (probing && SteadyClock::now() - round < kProbeInterval) std::this_thread::sleep_for(50ms);
      }
    });
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(kRendererDelay, duration));
    const auto added = rendererAdded(++renderers_, end);
    if (!added && getenv("CRVN_BENCH_DEBUG")) {
      std::istringstream lines(readFile(log()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("Bench Renderer") != std::string::npos || line.find("left out") != std::string::npos)
          std::fprintf(stderr, "%s\n", line.substr(0, 400).c_str());
    }
    while (SteadyClock::now() < end) std::this_thread::sleep_for(100ms);
    probing = false;
    prober.join();
    if (attacker) attacker->stop();
    for (auto& publication : publications)
      if (publication) publication->stop();
    if (renderer_) renderer_->stop();
    sampler.finish();

    char renderer[32];
    if (added)
      std::snprintf(renderer, sizeof renderer, "%.1f s", *added);
    else
      std::snprintf(renderer, sizeof renderer, "not added");
    std::string served;
    for (size_t i = 0; i < figures.size(); ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "%s%s %d/%d %.2f", i ? ", " : "", probes[i].c_str(), figures[i].asked,
                    figures[i].expected, figures[i].worst);
      served += text;
    }
    std::printf("%-10s %-48s %7.0f %5.2f %5.2f %8.0f %7.0f %-5s %9s  %s\n", attack.name.c_str(),
                attack.what.c_str(), double(sampler.peakKiB()) / 1024.0, sampler.averageCores(),
                sampler.peakCores(), double(sampler.logBytes()) / 1024.0,
                double(sampler.outputBytes()) / 1024.0, startLineKept().c_str(), renderer, served.c_str());
    // What a flood sent, as it says in its last line.
    if (const std::string said = readFile(home_.path() / ("attack-" + attack.name + ".txt"));
        said.find("figures: ") != std::string::npos)
      std::printf("           %s", said.substr(said.rfind("figures: ")).c_str());
    if (attack.name == "flapname") {
      const LogCounts counts = logCounts();
      std::printf("           own lines left out %llu, lines beginning with a forged time %llu\n",
                  static_cast<unsigned long long>(counts.ownLeftOut - countsBefore.ownLeftOut),
                  static_cast<unsigned long long>(counts.forged - countsBefore.forged));
    }
    if (attack.name == "ssdpspoof") {
      const std::string log = readFile(this->log());
      std::printf("           %s\n",
                  refusalFigures(log.substr(std::min<size_t>(logStart, log.size()))).c_str());
    }
    if (attack.name == "announce") {
      const std::string log = readFile(this->log());
      std::printf("           %s\n",
                  deviceListFigures(log.substr(std::min<size_t>(logStart, log.size()))).c_str());
    }
    if (clone || attack.watchesTheTV) {
      const std::string log = readFile(this->log());
      std::printf("           the stand-in got %s\n",
                  CastCounts::of(*receiver_).since(tvBefore).text().c_str());
      if (clone) std::printf("           the clone got %s\n", CastCounts::of(*clone).text().c_str());
      std::printf("           %s\n",
                  deviceListFigures(log.substr(std::min<size_t>(logStart, log.size()))).c_str());
    }
    std::fflush(stdout);
    clone.reset();
    // The program settles before the next attack.
    std::this_thread::sleep_for(5s);
  }

  TempHome home_;
  std::unique_ptr<GMediaRender> gmediarender_;
  std::unique_ptr<AvahiSandbox> avahi_;
  std::unique_ptr<AccessibilitySession> accessibility_;
  std::unique_ptr<CastReceiverPeer> receiver_;
  std::vector<std::unique_ptr<ChildProcess>> tvPublications_;
  std::unique_ptr<Xvfb> display_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<ChildProcess> renderer_;
  int renderers_ = 0;
  fs::path movie_;
  std::string startLine_;
  uint16_t mediaPort_ = 0;
  std::string mediaPath_;
  std::optional<uint16_t> wsPort_, proxyPort_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto perAttack = std::chrono::seconds(argc > 1 ? std::max(10, std::atoi(argv[1])) : 20);
  std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
  return Bench().run(perAttack, chosen);
}

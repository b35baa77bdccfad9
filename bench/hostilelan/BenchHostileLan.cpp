// Runs the real program on a private X display, with its own system bus and
// avahi, beside a real DLNA renderer (gmediarender) and the Cast receiver
// stand-in, plays a file on the stand-in, then attacks it from eight LAN
// addresses, one attack at a time for a bounded time, and prints for each:
// the program's peak resident memory, how fast its log file and its standard
// error grew, how long a renderer switched on during the attack took to be
// added by the UPnP control point (seen in the log), and whether the
// television of the current play was served within 10 s each time it asked
// (for its movie on the media port, and a connection to the proxy).
// The websocket attack runs only while the receiver websocket server listens
// (9001 to 9010), which it does not for a Cast play; the proxy one only
// while the proxy listens. CRVN_BENCH_DEBUG=1 prints the log's lines about
// a renderer not added, and the program's listening ports.
//
//   bench_hostile_lan [seconds per attack (40)] [attack names...]
// As root, in a loopback-only network namespace (it makes namespaces of its
// own below that one and removes them):
//   unshare -n sh -c 'ip link set lo up; build/bench/hostilelan/bench_hostile_lan'
//
// The program's namespace holds 10.77.0.1 (the program and the stand-in);
// the renderer's namespace holds 10.77.0.2 (gmediarender) and the attackers'
// 10.77.0.11 to 10.77.0.18. Nothing is sent anywhere else.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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

// Connects from `source` to host:port, sends the request and waits until the
// answer holds `expect`; the seconds that took, or none within kServeLimit.
std::optional<double> exchange(const std::string& source, const std::string& host, uint16_t port,
                               const std::string& request, const std::string& expect) {
  const auto start = SteadyClock::now();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &address.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::string answer;
  size_t sent = 0;
  std::optional<double> served;
  while (!served && SteadyClock::now() - start < kServeLimit) {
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
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, size_t(n));
    if (answer.find(expect) != std::string::npos) served = secondsSince(start);
  }
  close(fd);
  return served;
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

// Asks the program once; the seconds it took to be served, or none.
using Probe = std::function<std::optional<double>()>;

struct ProbeFigures {
  int asked = 0;
  int served = 0;
  double worst = 0;
};

// Samples the program's resident memory and the growth of its log and of its
// standard error while an attack runs.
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

 private:
  static uint64_t size(const fs::path& file) {
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    return error ? 0 : bytes;
  }
  void sample() {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmRSS:")) peakKiB_ = std::max<uint64_t>(peakKiB_, std::stoull(line.substr(6)));
    // A log that became shorter was rotated: all of the new one is growth.
    const uint64_t now = size(log_);
    logGrowth_ += now >= lastLog_ ? now - lastLog_ : now;
    lastLog_ = now;
  }
  pid_t pid_;
  fs::path log_, output_;
  uint64_t lastLog_ = 0, firstOutput_ = 0;
  std::atomic<uint64_t> peakKiB_{0}, logGrowth_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Attack {
  std::string name;
  std::string what;
  std::vector<std::string> argv;  // run in the attackers' namespace
  bool announcesCast = false;     // eight mDNS announcements of Cast devices at the attackers' addresses
  std::vector<std::string> probes;
};

class Bench {
 public:
  int run(std::chrono::seconds perAttack, const std::vector<std::string>& chosen) {
    if (!setUp()) return 1;
    std::printf("%-10s %-52s %8s %9s %9s %9s  %s\n", "attack", "", "peak MB", "log MB/m", "err MB/m",
                "renderer", "television served (asked, served within 10 s, slowest s)");
    Attack quiet{"none", "no attack", {}, false, {"media"}};
    if (proxyPort_) quiet.probes.push_back("proxy");
    if (wsPort_) quiet.probes.push_back("ws");
    measure(quiet, perAttack);
    if (getenv("CRVN_BENCH_DEBUG")) runCommand({"ss", "-ltnp"});
    for (const Attack& attack : attacks())
      if (chosen.empty() || std::find(chosen.begin(), chosen.end(), attack.name) != chosen.end())
        measure(attack, perAttack);
    return 0;
  }

  ~Bench() {
    if (renderer_) renderer_->stop();
    if (program_) {
      kill(program_->pid(), SIGINT);
      if (program_->waitForExit(20s) != 0) program_->stop();
    }
  }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "bench_hostile_lan: %s\n", why.c_str());
    return false;
  }

  bool setUp() {
    setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 0);
    if (!isolateNetwork()) return fail("no network namespace permitted (run as root)");
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) return fail(reason);
    std::string why;
    gmediarender_ = GMediaRender::start("Bench Renderer", "01234567-89ab-cdef-0123-456789000000", &why);
    if (!gmediarender_) return fail(why);
    // Its process is replaced by one of this bench's for each measure; the namespace stays.
    gmediarender_->stop();
    for (const auto& address : attackerAddresses())
      if (runCommand({"ip", "-n", gmediarender_->namespaceName(), "addr", "add", address + "/24", "dev",
                      gmediarender_->peerLink()}) != 0)
        return fail("cannot add the attackers' addresses");
    // The program serves on the address of its default route; the route ends in the renderer's namespace.
    if (runCommand({"ip", "route", "add", "default", "via", GMediaRender::kPeerAddress}) != 0)
      return fail("cannot add the default route");
    avahi_ = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", "gma" + std::to_string(getpid())});
    if (!avahi_->error().empty()) return fail(avahi_->error());
    usePrivateRuntimeFolder(home_);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-bench-bus", 1);
    accessibility_ = std::make_unique<AccessibilitySession>();
    if (!accessibility_->error().empty()) return fail(accessibility_->error());
    receiver_ = std::make_unique<CastReceiverPeer>(
        CastReceiverPeer::Options{.host = "127.0.0.1",
                                  .appId = "",
                                  .name = "Stand-in TV",
                                  .uuid = "c0ffee00c0ffee00c0ffee00c0ffee00",
                                  .manufacturer = "Stand-in Electronics",
                                  .everyAddress = true});
    if (!receiver_->ready()) return fail("the Cast stand-in did not start");
    if (avahi_->publish("Stand-in TV", "_googlecast._tcp", 8009,
                        {"id=c0ffee00c0ffee00c0ffee00c0ffee00", "md=Chromecast", "fn=Stand-in TV"}) <= 0)
      return fail("avahi-publish did not start");
    display_ = std::make_unique<Xvfb>(1280, 720);
    if (!display_->running()) return fail(display_->error());

    auto environment = accessibility_->environment();
    environment["PULSE_SERVER"] = "unix:" + (home_.path() / "no-sound-server").string();
    program_ = ChildProcess::start({CRVN_PROGRAM_PATH},
                                   {.environment = environment, .outputFile = output().string()});
    if (!program_) return fail("the program did not start");
    if (!waitForLog("Add a supported device \"Stand-in TV\"", 60s))
      return fail("the stand-in was not listed; the log ends with:\n" + logEnd());
    return play();
  }

  // Plays a minute's movie on the stand-in, as a user does.
  bool play() {
    const auto movie = home_.path() / "Bench Clip.mp4";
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
                    movie.string()}) != 0)
      return fail("ffmpeg could not make the movie");
    std::string report;
    if (accessibility_->drive("corvanetv",
                              {"expect:combo box:Stand-in TV", "press:page tab:Play a File",
                               "press:push button:Choose a Movie File…",
                               "type:text:File name:=" + movie.string(), "press:push button:Open"},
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
    std::printf("playing %s on the stand-in; websocket server %s, proxy %s\n", url.c_str(),
                wsPort_ ? std::to_string(*wsPort_).c_str() : "not listening",
                proxyPort_ ? std::to_string(*proxyPort_).c_str() : "not listening");
    return true;
  }

  std::string logEnd() const {
    const std::string text = readFile(log());
    return text.substr(text.size() - std::min<size_t>(text.size(), 3000));
  }
  fs::path output() const { return home_.path() / "out.txt"; }
  fs::path log() const { return home_.path() / ".local/state/CorvaneTV/corvanetv.log"; }

  // Whether the program's log (any of its files) holds the text, waiting at most `limit`.
  bool waitForLog(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    while (SteadyClock::now() < deadline) {
      for (const auto& file : {log(), fs::path(log().string() + ".1")})
        if (readFile(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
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
    std::vector<Attack> list{
        {"castdesc", "a 2.6 MB Cast description announced 8 times", on({"castdesc"}), true, {"media"}},
        {"hang",
         "64 never-answering description URLs a host",
         upnp({"hang", "--devices", "64", "--rate", "400", "--rounds", "1000"}),
         false,
         {"media"}},
        {"squat",
         "NOTIFY flood, max-age 86400, valid renderers",
         upnp({"squat", "--devices", "64", "--rate", "50", "--rounds", "1000"}),
         false,
         {"media"}},
        {"forge",
         "NOTIFY flood, max-age 86400, forged paths",
         upnp({"forge", "--devices", "40", "--rate", "400", "--rounds", "1000"}),
         false,
         {"media"}},
        {"keepalive",
         "16 idle keep-alive connections a host on the media port",
         on({"keepalive", "--target", media}),
         false,
         {"media"}},
        {"slowloris",
         "16 slowloris connections a host on the media port",
         on({"slowloris", "--target", media}),
         false,
         {"media"}},
        {"noread",
         "16 connections a host asking for the movie, never reading",
         on({"noread", "--target", media, "--path", mediaPath_}),
         false,
         {"media"}},
        {"longpath",
         "4 connections a host asking for 15 KB paths",
         on({"longpath", "--target", media}),
         false,
         {"media"}}};
    if (proxyPort_)
      list.push_back({"proxynoread",
                      "16 proxy connections a host, never reading",
                      on({"noread", "--target", program + ":" + std::to_string(*proxyPort_), "--path",
                          "/proxy/0123456789abcdef0123456789abcdef.mp4"}),
                      false,
                      {"media", "proxy"}});
    if (wsPort_)
      list.push_back({"wsclose",
                      "5 websocket handshakes a second a host, closes unanswered",
                      on({"wsclose", "--target", program + ":" + std::to_string(*wsPort_)}),
                      false,
                      {"media", "ws"}});
    return list;
  }

  Probe probe(const std::string& kind) const {
    const std::string program = kProgramAddress;
    if (kind == "ws")
      return [this, program] {
        return exchange(
            program, program, *wsPort_,
            "GET / HTTP/1.1\r\nHost: " + program +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
            "HTTP/1.1 101");
      };
    if (kind == "proxy")
      return [this, program] {
        return exchange(program, program, *proxyPort_,
                        "GET /proxy/none.mp4 HTTP/1.1\r\nHost: " + program + "\r\n\r\n", "HTTP/1.");
      };
    return [this, program] {
      return exchange(
          program, program, mediaPort_,
          "GET " + mediaPath_ + " HTTP/1.1\r\nHost: " + program + "\r\nRange: bytes=0-1023\r\n\r\n",
          "HTTP/1.1 20");
    };
  }

  // Switches a new renderer on; the seconds until the program added it, or none.
  std::optional<double> rendererAdded(int number, SteadyClock::time_point until) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "01234567-89ab-cdef-0123-4567890000%02d", number % 100);
    const std::string name = "Bench Renderer " + std::to_string(number);
    renderer_ = ChildProcess::start(
        {"/usr/sbin/ip", "netns", "exec", gmediarender_->namespaceName(), "/usr/bin/gmediarender", "-I",
         gmediarender_->peerLink(), "-f", name, "-u", uuid, "--gstout-audiopipe", "fakesink sync=true",
         "--gstout-videopipe", "fakesink sync=true"},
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
    Sampler sampler(program_->pid(), log(), output());
    const auto start = SteadyClock::now();
    const auto end = start + duration;
    if (!attack.argv.empty()) {
      std::vector<std::string> argv{"/usr/sbin/ip", "netns", "exec", gmediarender_->namespaceName()};
      argv.insert(argv.end(), attack.argv.begin(), attack.argv.end());
      for (const auto& address : attackerAddresses()) argv.insert(argv.end(), {"--address", address});
      if (attack.argv[1].ends_with("lan_attacker.py"))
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

    std::vector<ProbeFigures> figures(attack.probes.size());
    std::atomic<bool> probing{true};
    std::thread prober([&] {
      std::this_thread::sleep_for(2s);
      while (probing) {
        const auto round = SteadyClock::now();
        for (size_t i = 0; i < attack.probes.size(); ++i) {
          const auto served = probe(attack.probes[i])();
          ++figures[i].asked;
          figures[i].served += served.has_value();
          figures[i].worst = std::max(figures[i].worst, served.value_or(kServeLimit.count()));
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

    const double minutes = secondsSince(start) / 60.0;
    char renderer[32];
    if (added)
      std::snprintf(renderer, sizeof renderer, "%.1f s", *added);
    else
      std::snprintf(renderer, sizeof renderer, "not added");
    std::string served;
    for (size_t i = 0; i < figures.size(); ++i) {
      char text[96];
      std::snprintf(text, sizeof text, "%s%s %d/%d %.2f", i ? ", " : "", attack.probes[i].c_str(),
                    figures[i].asked, figures[i].served, figures[i].worst);
      served += text;
    }
    std::printf("%-10s %-52s %8.0f %9.2f %9.2f %9s  %s\n", attack.name.c_str(), attack.what.c_str(),
                double(sampler.peakKiB()) / 1024.0, double(sampler.logBytes()) / 1048576.0 / minutes,
                double(sampler.outputBytes()) / 1048576.0 / minutes, renderer, served.c_str());
    std::fflush(stdout);
    // The program settles before the next attack.
    std::this_thread::sleep_for(5s);
  }

  TempHome home_;
  std::unique_ptr<GMediaRender> gmediarender_;
  std::unique_ptr<AvahiSandbox> avahi_;
  std::unique_ptr<AccessibilitySession> accessibility_;
  std::unique_ptr<CastReceiverPeer> receiver_;
  std::unique_ptr<Xvfb> display_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<ChildProcess> renderer_;
  int renderers_ = 0;
  uint16_t mediaPort_ = 0;
  std::string mediaPath_;
  std::optional<uint16_t> wsPort_, proxyPort_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto perAttack = std::chrono::seconds(argc > 1 ? std::max(10, std::atoi(argv[1])) : 40);
  std::vector<std::string> chosen(argv + std::min(argc, 2), argv + argc);
  return Bench().run(perAttack, chosen);
}

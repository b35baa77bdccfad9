// A session of use, repeated: the real program mirrors its X display (with
// moving pictures and the system sound) to the Cast receiver stand-in, which
// fetches the stream as a TV does; the mirroring stops; the user picks a
// window (an xterm) as the source, mirrors it and stops, and picks the display
// again; a Matroska file is played on the TV (remuxed, fetched) and stopped,
// and the next cycle starts.
// After the start, in each mirroring and after each cycle (once the program
// has settled) it prints the program's resident memory and what it is made
// of: the anonymous memory by kind (the main heap, the other malloc arenas,
// thread stacks, other anonymous mappings), the allocator's own figures (in
// use, kept free, arenas; from a probe preloaded into the program), shared
// memory (the X server's MIT-SHM images), the threads and the open
// descriptors. At the end it trims the allocator (malloc_trim) and prints
// the figures once more: what the trim gives back was free memory the arenas
// kept, not a leak.
//
//   bench_session_memory [cycles (8)] [seconds of each mirroring (15)]
// As root, in a loopback-only network namespace (it makes one namespace of
// its own below that one, for the TV, and removes it):
//   unshare -n sh -c 'ip link set lo up; build/bench/sessionmemory/bench_session_memory'
// CRVN_BENCH_STOP_ENDS_MEDIA=1 has the stand-in answer each media STOP with
// no media at all (an empty status list), as some receivers do.
// CRVN_BENCH_HEAPTRACK=FILE runs the program under heaptrack (FILE.zst) and
// ends it with SIGKILL after the last cycle, so that what heaptrack_print
// calls leaked is what was live then (compare two runs with its --diff).
//
// The program's namespace holds 10.77.0.1, the TV's 10.77.0.2; nothing is
// sent anywhere else.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
#include "tests/support/PulseDaemon.h"
#include "tests/support/TempHome.h"
#include "tests/support/ToneAnalysis.h"
#include "tests/support/Xvfb.h"

using namespace crvn;
using namespace crvn::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTVName = "Stand-in TV";
constexpr const char* kTVUuid = "5e55104d5e55104d5e55104d5e55104d";
constexpr const char* kServiceName = "Chromecast-5e55104d5e55104d5e55104d5e55104d";
constexpr const char* kWindowTitle = "Bench Window";
constexpr const char* kWindowSource = "XTerm - Bench Window";
constexpr const char* kDisplaySource = "screen (1920 × 1080)";
// The source list is named by the source it shows.
constexpr const char* kDisplaySourceList = "combo box:screen*";
constexpr const char* kWindowSourceList = "combo box:XTerm*";
// After a stop, before the idle figures: past the program's own wait before it
// gives free memory back (IdleMemoryTrim::kDelay).
constexpr auto kSettle = 8s;

double mib(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// What the program's memory is made of at one moment.
struct Figures {
  uint64_t rss = 0, anon = 0, file = 0, shmem = 0;       // /proc/PID/status, bytes
  uint64_t heap = 0, arenas = 0, stacks = 0, other = 0;  // resident anonymous memory by mapping, bytes
  int arenaCount = 0, threads = 0, fds = 0;
  uint64_t inUse = 0, mapped = 0,
           keptFree = 0;  // the allocator's: allocated (of it mmapped), free in its arenas
  int mallocArenas = 0;

  static std::string header() {
    return "  RSS   anon  heap arenas(n) stacks other | in use (mmap)  free arenas | shm  file | threads fds";
  }
  std::string line() const {
    char text[240];
    std::snprintf(
        text, sizeof text,
        "%5.1f %5.1f %5.1f %5.1f(%2d) %5.1f %5.1f | %6.1f (%4.1f) %5.1f %6d | %4.1f %5.1f | %4d %5d",
        mib(rss), mib(anon), mib(heap), mib(arenas), arenaCount, mib(stacks), mib(other), mib(inUse),
        mib(mapped), mib(keptFree), mallocArenas, mib(shmem), mib(file), threads, fds);
    return text;
  }
};

uint64_t kibField(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + ":");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10) * 1024;
}

// Sorts each anonymous private mapping of the program by what it holds: the
// main heap; an arena of glibc's malloc (a 64 MiB-aligned reservation, part
// of it readable); a thread's stack (a mapping right after a guard page);
// anything else (large allocations, libraries' own mappings).
void classifyMappings(pid_t pid, Figures& figures) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  struct Mapping {
    uint64_t start = 0, end = 0;
    std::string perms, path;
    uint64_t anonymous = 0;
  };
  std::vector<Mapping> mappings;
  const std::regex header("^([0-9a-f]+)-([0-9a-f]+) (\\S+) \\S+ \\S+ (\\d+)\\s*(.*)$");
  std::smatch match;
  while (std::getline(smaps, line)) {
    if (std::regex_match(line, match, header)) {
      mappings.push_back(
          {std::stoull(match[1], nullptr, 16), std::stoull(match[2], nullptr, 16), match[3], match[5], 0});
    } else if (!mappings.empty() && line.starts_with("Anonymous:")) {
      mappings.back().anonymous = std::strtoull(line.c_str() + 10, nullptr, 10) * 1024;
    }
  }
  // An arena's heaps are reservations of 64 MiB at an address aligned so;
  // the kernel may split one into several mappings.
  constexpr uint64_t kArenaAlign = 64ull << 20;
  std::set<uint64_t> arenaBases;
  for (const Mapping& m : mappings)
    if (m.path.empty() && m.start % kArenaAlign == 0 && m.perms.starts_with("rw")) arenaBases.insert(m.start);
  std::set<uint64_t> arenasSeen;
  for (size_t i = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[i];
    if (m.anonymous == 0) continue;
    if (m.path == "[heap]") {
      figures.heap += m.anonymous;
    } else if (!m.path.empty()) {
      figures.other += m.anonymous;
    } else if (arenaBases.contains(m.start - m.start % kArenaAlign)) {
      figures.arenas += m.anonymous;
      arenasSeen.insert(m.start - m.start % kArenaAlign);
    } else if (i > 0 && mappings[i - 1].end == m.start && mappings[i - 1].perms == "---p" &&
               mappings[i - 1].end - mappings[i - 1].start <= 64 * 1024) {
      figures.stacks += m.anonymous;
    } else {
      figures.other += m.anonymous;
    }
  }
  figures.arenaCount = int(arenasSeen.size());
}

class Bench {
 public:
  int run(int cycles, std::chrono::seconds mirroring) {
    cycles_ = cycles;
    mirroring_ = mirroring;
    if (!setUp()) return 1;
    std::printf("%-22s %s\n", "MB", Figures::header().c_str());
    print("started, idle", measure());
    std::vector<Figures> idle;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
      if (!mirror(cycle, mirroring, kDisplaySource)) return 1;
      if (!mirror(cycle, mirroring, kWindowSource)) return 1;
      if (!playFile(cycle)) return 1;
      std::this_thread::sleep_for(kSettle);
      idle.push_back(measure());
      print("cycle " + std::to_string(cycle) + ", idle", idle.back());
    }
    print("after malloc_trim", measure(true));
    if (idle.size() >= 3) {
      const Figures &second = idle[1], &last = idle.back();
      const double plays = double(idle.size() - 2);
      std::printf(
          "from cycle 2 to cycle %zu, a cycle: RSS %+.2f MB, allocator in use %+.2f MB, kept free %+.2f MB, "
          "threads %+.1f, fds %+.1f\n",
          idle.size(), (mib(last.rss) - mib(second.rss)) / plays,
          (mib(last.inUse) - mib(second.inUse)) / plays, (mib(last.keptFree) - mib(second.keptFree)) / plays,
          (last.threads - second.threads) / plays, (last.fds - second.fds) / plays);
    }
    std::printf(
        "MB. RSS = anon + shm + file (libraries and other files mapped). anon: heap = malloc's main arena, "
        "arenas = its other arenas' heaps (how many hold resident memory), stacks = the threads' stacks, "
        "other = "
        "the rest (large blocks malloc mapped on their own, libraries' own mappings). in use (of it mapped "
        "on "
        "its own), free (kept in its arenas, resident or not) and arenas: malloc's own count. threads do not "
        "count the bench's probe thread.\n");
    finish();
    return 0;
  }

  ~Bench() { finish(); }

 private:
  bool fail(const std::string& why) {
    std::fprintf(stderr, "bench_session_memory: %s\n", why.c_str());
    return false;
  }
  fs::path log() const { return home_.path() / ".local/state/CorvaneTV/corvanetv.log"; }
  std::string logEnd() const {
    const std::string text = readFile(log());
    return text.substr(text.size() - std::min<size_t>(text.size(), 2000));
  }
  int drive(const std::vector<std::string>& steps, std::string& report) {
    return accessibility_->drive("corvanetv", steps, home_.path(), report);
  }
  bool waitForLog(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (readFile(log()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool setUp() {
    setenv("CRVN_SOURCE_DIR", CRVN_SOURCE_PATH, 0);
    if (!isolateNetwork()) return fail("no network namespace permitted (run as root)");
    if (auto reason = CastReceiverPeer::unavailableReason(); !reason.empty()) return fail(reason);
    std::string why;
    lan_ = PeerNamespace::create("sm", &why);
    if (!lan_) return fail(why);
    if (runCommand({"ip", "route", "add", "default", "via", PeerNamespace::kPeerAddress}) != 0)
      return fail("cannot add the default route");
    avahi_ = std::make_unique<AvahiSandbox>(std::vector<std::string>{"lo", lan_->localLink()});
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
    if (getenv("CRVN_BENCH_STOP_ENDS_MEDIA"))
      receiver_->command(Dict{{"cmd", "stopEndsMedia"}, {"enabled", true}});
    if (avahi_->publishAt("stand-in.local", PeerNamespace::kPeerAddress, kServiceName, "_googlecast._tcp",
                          8009,
                          {std::string("id=") + kTVUuid, "md=Chromecast", std::string("fn=") + kTVName}) <= 0)
      return fail("the stand-in was not announced");
    display_ = std::make_unique<Xvfb>(1920, 1080);
    if (!display_->running()) return fail(display_->error());
    painter_ = ChildProcess::start(
        {"ffplay", "-v", "error", "-an", "-fs", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15"},
        {.environment = {{"SDL_AUDIODRIVER", "dummy"}}});
    if (!painter_) return fail("no moving picture (ffplay)");
    // The window mirrored in each cycle, smaller than the stream (drawn at its
    // own size on black).
    xterm_ = ChildProcess::start(
        {"xterm", "-T", kWindowTitle, "-geometry", "180x50+40+40", "-e", "top", "-d", "0.5"}, {});
    if (!xterm_) return fail("no window to mirror (xterm)");
    // The system sound: a tone plays on the user's speakers the whole session.
    pulse_ = std::make_unique<PulseDaemon>();
    if (!pulse_->running()) return fail(pulse_->error());
    if (!pulse_->loadNullSink("bench_speakers", "Bench Speakers") ||
        !pulse_->setDefaultSink("bench_speakers"))
      return fail("no null sink");
    const fs::path tone = home_.path() / "tone.wav";
    if (!writeToneWav(tone, 660, double(cycles_ * (2 * mirroring_.count() + 70) + 60)))
      return fail("no tone");
    tone_ = pulse_->startClient({"paplay", tone.string()});
    movie_ = home_.path() / "Bench Clip.mkv";
    if (runCommand({"ffmpeg",
                    "-v",
                    "error",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=1280x720:rate=25",
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=440",
                    "-t",
                    "30",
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

    probe_ = home_.path() / "memory-probe";
    if (mkfifo(probe_.c_str(), 0600) != 0) return fail("no FIFO for the probe");
    auto environment = accessibility_->environment();
    environment["PULSE_SERVER"] = pulse_->serverAddress();
    environment["LD_PRELOAD"] = CRVN_MEMORY_PROBE_PATH;
    environment["CRVN_MEMORY_PROBE"] = probe_.string();
    // Another build of the program may be measured, as a figure to compare with.
    const char* programPath = getenv("CRVN_BENCH_PROGRAM");
    std::vector<std::string> argv{programPath ? programPath : CRVN_PROGRAM_PATH};
    if (const char* heaptrack = getenv("CRVN_BENCH_HEAPTRACK")) {
      heaptrack_ = true;
      argv.insert(argv.begin(), {"heaptrack", "-o", heaptrack});
    }
    program_ = ChildProcess::start(
        argv, {.environment = environment, .outputFile = (home_.path() / "out.txt").string()});
    if (!program_) return fail("the program did not start");
    if (!waitForLog(std::string("Add a supported device \"") + kTVName + "\"", heaptrack_ ? 300s : 60s))
      return fail("the stand-in was not listed:\n" + logEnd());
    std::string report;
    // The sound goes with the screen: the user agrees to the audio driver once.
    if (drive({std::string("expect:combo box:") + kTVName, "press:check box:Play the computer's sound on TV",
               "press:push button:Install"},
              report) != 0)
      return fail("the sound option could not be set:\n" + report);
    if (!waitForLog("Loaded the audio driver", 30s))
      return fail("the audio driver was not loaded:\n" + logEnd());
    std::this_thread::sleep_for(kSettle);
    return true;
  }

  // The program's process: under heaptrack, the child of its script.
  pid_t pid() {
    if (!heaptrack_) return program_->pid();
    if (programPid_ > 0 && kill(programPid_, 0) == 0) return programPid_;
    for (int attempt = 0; attempt < 100 && programPid_ <= 0; ++attempt) {
      std::istringstream children(readFile("/proc/" + std::to_string(program_->pid()) + "/task/" +
                                           std::to_string(program_->pid()) + "/children"));
      for (pid_t child; children >> child;)
        if (readFile("/proc/" + std::to_string(child) + "/comm").starts_with("corvanetv"))
          programPid_ = child;
      if (programPid_ <= 0) std::this_thread::sleep_for(100ms);
    }
    return programPid_;
  }

  Figures measure(bool trim = false) {
    Figures figures;
    const pid_t program = pid();
    const std::string proc = "/proc/" + std::to_string(program);
    // The probe's answer first: a trim changes what /proc reads.
    fs::remove(probe_.string() + ".out");
    if (std::ofstream request(probe_); request) request << (trim ? "trim\n" : "report\n");
    std::string probe;
    for (int attempt = 0; attempt < 100 && probe.empty(); ++attempt) {
      probe = readFile(probe_.string() + ".out");
      if (probe.empty()) std::this_thread::sleep_for(50ms);
    }
    std::istringstream values(probe);
    std::map<std::string, uint64_t> info;
    for (std::string name; values >> name && name[0] != '<';) values >> info[name];
    figures.inUse = info["uordblks"] + info["hblkhd"];
    figures.mapped = info["hblkhd"];
    figures.keptFree = info["fordblks"];
    for (size_t at = probe.find("<heap nr="); at != std::string::npos; at = probe.find("<heap nr=", at + 1))
      ++figures.mallocArenas;

    const std::string status = "\n" + readFile(proc + "/status");
    figures.rss = kibField(status, "VmRSS");
    figures.anon = kibField(status, "RssAnon");
    figures.file = kibField(status, "RssFile");
    figures.shmem = kibField(status, "RssShmem");
    const size_t threads = status.find("\nThreads:");
    figures.threads = threads == std::string::npos ? 0 : std::atoi(status.c_str() + threads + 9) - 1;
    for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
      (void)entry;
      ++figures.fds;
    }
    classifyMappings(program, figures);
    return figures;
  }

  static void print(const std::string& when, const Figures& figures) {
    std::printf("%-22s %s\n", when.c_str(), figures.line().c_str());
    std::fflush(stdout);
  }

  // The TV fetches what it was told to load, from its own address, until the
  // program ends the response or `limit` passes.
  std::unique_ptr<ChildProcess> fetch(std::chrono::seconds limit) {
    const auto loads = receiver_->messagesOfType(kOCMediaNamespace, "LOAD");
    const auto data = loads.empty() ? std::nullopt : parseJson(loads.back()["data"].stringOr(""));
    const std::string url = data ? (*data)["media"]["contentId"].stringOr("") : "";
    if (url.empty()) return nullptr;
    return ChildProcess::start(
        {"ip", "netns", "exec", lan_->name(), "curl", "-s", "-o", "/dev/null", "--interface",
         PeerNamespace::kPeerAddress, "--max-time", std::to_string(limit.count()), url},
        {});
  }
  bool loaded(size_t count) {
    return receiver_
        ->waitFor(
            [&](const Value&) {
              return receiver_->messagesOfType(kOCMediaNamespace, "LOAD").size() >= count;
            },
            60s)
        .has_value();
  }

  // Mirrors the display, or picks the window, mirrors it and picks the
  // display again.
  bool mirror(int cycle, std::chrono::seconds seconds, const std::string& source) {
    std::string report;
    const size_t loads = receiver_->messagesOfType(kOCMediaNamespace, "LOAD").size();
    const bool window = source == kWindowSource;
    std::vector<std::string> start{"press:page tab:Screen Mirroring"};
    if (window) start.push_back(std::string("choose:") + kDisplaySourceList + "=" + kWindowSource);
    start.push_back("press:push button:Start Mirroring");
    if (drive(start, report) != 0)
      return fail("the mirroring of " + source + " was not started:\n" + report + "\n" + logEnd());
    std::unique_ptr<ChildProcess> tv;
    // A start that the program ends by itself at once (the mirroring engine
    // takes a late Stopped of the last play for its own) is told and made
    // again, at most twice.
    for (int attempt = 1;; ++attempt) {
      if (!loaded(loads + size_t(attempt))) return fail("no LOAD reached the stand-in:\n" + logEnd());
      // The TV fetches the stream at once, as a TV does after a LOAD.
      tv = fetch(seconds + 30s);
      if (drive({"expect:push button:Stop Mirroring"}, report) == 0) break;
      if (attempt == 3)
        return fail("the mirroring of " + source + " did not start:\n" + report + "\n" + logEnd());
      std::printf("cycle %d: the mirroring of %s ended as it started; started again\n", cycle,
                  source.c_str());
      if (drive({"press:push button:Start Mirroring"}, report) != 0)
        return fail("the mirroring of " + source + " was not started again:\n" + report);
    }
    std::this_thread::sleep_for(seconds);
    print("cycle " + std::to_string(cycle) + (window ? ", window" : ", display"), measure());
    std::vector<std::string> stop{"press:push button:Stop Mirroring", "expect:push button:Start Mirroring"};
    if (window) stop.push_back(std::string("choose:") + kWindowSourceList + "=" + kDisplaySource);
    if (drive(stop, report) != 0) return fail("the mirroring did not stop:\n" + report + "\n" + logEnd());
    if (tv) tv->waitForExit(20s);
    return true;
  }

  bool playFile(int cycle) {
    std::string report;
    const size_t loads = receiver_->messagesOfType(kOCMediaNamespace, "LOAD").size();
    if (drive({"press:page tab:Play a File", "press:push button:Choose a Movie File…",
               "type:text:File name:=" + movie_.string(), "press:push button:Open"},
              report) != 0)
      return fail("the file could not be chosen:\n" + report);
    if (!loaded(loads + 1)) return fail("the file was not loaded:\n" + logEnd());
    auto tv = fetch(30s);
    if (tv) tv->waitForExit(40s);
    std::this_thread::sleep_for(3s);
    if (drive({"press:push button:Stop", "absent:push button:Stop"}, report) != 0)
      return fail("the file did not stop (cycle " + std::to_string(cycle) + "):\n" + report);
    return true;
  }

  void finish() {
    if (!program_) return;
    if (heaptrack_) {
      kill(pid(), SIGKILL);
      program_->waitForExit(120s);
    } else {
      kill(program_->pid(), SIGINT);
      if (program_->waitForExit(20s) != 0) program_->stop();
    }
    program_.reset();
  }

  TempHome home_;
  std::unique_ptr<PeerNamespace> lan_;
  std::unique_ptr<AvahiSandbox> avahi_;
  std::unique_ptr<AccessibilitySession> accessibility_;
  std::unique_ptr<CastReceiverPeer> receiver_;
  std::unique_ptr<Xvfb> display_;
  std::unique_ptr<ChildProcess> painter_;
  std::unique_ptr<ChildProcess> xterm_;
  std::unique_ptr<PulseDaemon> pulse_;
  std::unique_ptr<ChildProcess> tone_;
  std::unique_ptr<ChildProcess> program_;
  fs::path movie_, probe_;
  int cycles_ = 0;
  std::chrono::seconds mirroring_{0};
  bool heaptrack_ = false;
  pid_t programPid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  const auto mirroring = std::chrono::seconds(argc > 2 ? std::max(5, std::atoi(argv[2])) : 15);
  return Bench().run(cycles, mirroring);
}

// Launches the program the given number of times (5 by default) on a private
// X display, each time with an empty home folder, and prints the time from
// the launch to its first shown window and to the end of the device layer's
// start (the first refresh of the device list in its log).
//
//   bench_launch [runs] [program]
// Run it in a loopback-only network namespace, as root or not:
//   unshare -rn sh -c 'ip link set lo up; bench_launch'
// Without DISPLAY it starts Xvfb on a free display number of its own.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(60);
constexpr char kStartedLine[] = "supported devices available after the list refresh";

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Ends a child: the signal first, a kill after a bound.
void end(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::optional<uint32_t> windowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
  auto reply =
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  if (!reply) return std::nullopt;
  std::optional<uint32_t> pid;
  if (xcb_get_property_value_length(reply) == 4) pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
  free(reply);
  return pid;
}

// Whether a top-level window of that process is viewable.
bool windowShown(xcb_connection_t* x, xcb_window_t root, xcb_atom_t pidAtom, pid_t pid) {
  auto tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
  if (!tree) return false;
  bool shown = false;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
    auto attributes = xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    shown = viewable && windowPid(x, children[i], pidAtom) == uint32_t(pid);
  }
  free(tree);
  return shown;
}

bool fileHolds(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content.find(text) != std::string::npos;
}

struct Run {
  double windowMs = -1;
  double startedMs = -1;
};

Run launchOnce(const std::string& program, const std::string& display, xcb_connection_t* x, xcb_window_t root,
               xcb_atom_t pidAtom) {
  char folder[] = "/tmp/crvn-bench-launch.XXXXXX";
  if (!mkdtemp(folder)) return {};
  const fs::path home = folder;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::vector<std::string> environment = {
      "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(), "DISPLAY=" + display,
      "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"), "QT_QPA_PLATFORM=xcb",
      // No message bus: nothing outside the namespace is reached, nothing autolaunches.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/corvanetv-bench-bus",
      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/corvanetv-bench-bus"};
  const fs::path log = home / ".local/state/CorvaneTV/corvanetv.log";
  const auto launched = Clock::now();
  const pid_t pid = spawn({program}, environment);
  Run run;
  if (pid <= 0) return run;
  auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - launched).count(); };
  while (Clock::now() - launched < kLimit && (run.windowMs < 0 || run.startedMs < 0)) {
    if (run.windowMs < 0 && windowShown(x, root, pidAtom, pid)) run.windowMs = since();
    if (run.startedMs < 0 && fileHolds(log, kStartedLine)) run.startedMs = since();
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  end(pid, SIGINT);
  fs::remove_all(home);
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string program = argc > 2 ? argv[2] : CRVN_PROGRAM_PATH;
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  pid_t xvfb = -1;
  if (display.empty()) {
    for (int number = 77; number < 99 && display.empty(); ++number)
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
          !fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        display = ":" + std::to_string(number);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    xvfb =
        spawn({"Xvfb", display, "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"}, environment);
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 1000 && !fs::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  xcb_connection_t* x = nullptr;
  for (int i = 0; i < 100; ++i) {
    x = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(x)) break;
    xcb_disconnect(x);
    x = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!x) {
    std::fprintf(stderr, "bench_launch: no X display %s\n", display.c_str());
    end(xvfb, SIGTERM);
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  auto atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 11, "_NET_WM_PID"), nullptr);
  const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(atom);

  std::printf("launch of %s on %s, %d runs\n", program.c_str(), display.c_str(), runs);
  std::vector<double> windows, starts;
  for (int i = 0; i < runs; ++i) {
    const Run run = launchOnce(program, display, x, root, pidAtom);
    std::printf("run %d: window shown after %.0f ms, device layer started after %.0f ms\n", i + 1,
                run.windowMs, run.startedMs);
    if (run.windowMs >= 0) windows.push_back(run.windowMs);
    if (run.startedMs >= 0) starts.push_back(run.startedMs);
  }
  std::printf(
      "median: window shown after %.0f ms, device layer started after %.0f ms (-1: not seen in %lld s)\n",
      median(windows), median(starts), static_cast<long long>(kLimit.count()));
  xcb_disconnect(x);
  end(xvfb, SIGTERM);
  return windows.size() == size_t(runs) ? 0 : 1;
}

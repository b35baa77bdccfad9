#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/program/AccessibilitySession.h"
#include "tests/program/ProgramSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/OtherUserSocket.h"
#include "tests/support/TempHome.h"
#include "tests/support/WindowManagerClose.h"
#include "tests/support/Xvfb.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using crvn::test::programPath;
using crvn::test::readFile;
using crvn::test::usePrivateRuntimeFolder;

namespace {

// Starts the program, waits until its log says the device layer started,
// stops it with SIGINT and returns its exit status (-1 on any failure).
int runUntilStarted(const fs::path& log) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(programPath().c_str(), "corvanetv", nullptr);
    _exit(127);
  }
  bool started = false;
  for (int i = 0; i < 400 && !started; ++i) {
    std::this_thread::sleep_for(50ms);
    // This process's own line: the file may still hold the previous run.
    std::istringstream lines(readFile(log));
    for (std::string line; !started && std::getline(lines, line);)
      started = line.find("[" + std::to_string(pid) + ":") != std::string::npos &&
                line.find("corvanetvStatusChanged:] - new status: 9") != std::string::npos;
  }
  kill(pid, SIGINT);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return started && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

TEST(ProgramRunTest, ThreeRunsStartTheDeviceLayerStopOnCtrlCAndLeaveThreeLogFiles) {
  if (!crvn::test::isolateNetwork()) GTEST_SKIP() << "no permission to make a network namespace";
  crvn::test::VethPair lan("va", "vb", "10.77.0.1/24", "10.77.0.2");
  ASSERT_TRUE(lan.ok());
  crvn::test::TempHome home;
  usePrivateRuntimeFolder(home);
  // No session bus: the program must not autolaunch one that outlives the test.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  crvn::test::Xvfb display(1280, 800);  // sets DISPLAY for the program
  ASSERT_TRUE(display.running()) << display.error();
  const fs::path logDir = home.path() / ".local/state/CorvaneTV";
  for (int run = 0; run < 3; ++run) ASSERT_EQ(runUntilStarted(logDir / "corvanetv.log"), 0) << "run " << run;

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(logDir))
    if (entry.path().filename().string().rfind("corvanetv.log", 0) == 0) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"corvanetv.log", "corvanetv.log.1", "corvanetv.log.2"}));
  for (const auto& name : names) {
    std::string text = readFile(logDir / name);
    EXPECT_NE(text.find("corvanetvStatusChanged:] - new status: 8"), std::string::npos) << name;
    EXPECT_NE(text.find("Stopping on signal 2"), std::string::npos) << name;
  }
}

namespace {
// An environment variable's value, put back at the end of the scope.
class EnvironmentVariableKept {
 public:
  explicit EnvironmentVariableKept(const char* name) : name_(name) {
    if (const char* value = getenv(name)) value_ = value;
  }
  ~EnvironmentVariableKept() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// The first launch runs, the second hands over to it and ends; with
// `takenFolder`, the first one's log names that folder as not used.
// `betweenLaunches` runs once the first program is up.
void launchTwice(const crvn::test::TempHome& home, const std::optional<std::string>& takenFolder,
                 const std::function<void()>& betweenLaunches = {}) {
  crvn::test::Xvfb display(1280, 800);
  ASSERT_TRUE(display.running()) << display.error();
  const fs::path log = home.path() / ".local/state/CorvaneTV" / "corvanetv.log";
  pid_t first = fork();
  if (first == 0) {
    execl(programPath().c_str(), "corvanetv", nullptr);
    _exit(127);
  }
  // Whatever fails, the first program does not outlive the case.
  const std::unique_ptr<pid_t, std::function<void(pid_t*)>> firstEnds(&first, [](pid_t* pid) {
    if (*pid > 0 && kill(*pid, SIGKILL) == 0) waitpid(*pid, nullptr, 0);
  });
  // The first program is up once its windows exist.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    std::this_thread::sleep_for(50ms);
    up = readFile(log).find("Disable the system audio") != std::string::npos ||
         readFile(log).find("Enable the system audio") != std::string::npos;
  }
  ASSERT_TRUE(up);
  if (takenFolder) {
    for (const char* use : {"the hand-over socket", "temporary files"}) {
      EXPECT_NE(readFile(log).find("WARNING: " + *takenFolder + " is not used for " + use +
                                   ": it belongs to the user with id " +
                                   std::to_string(crvn::test::OtherUserSocket::kUser)),
                std::string::npos)
          << use;
    }
  }
  if (betweenLaunches) betweenLaunches();

  // --help answers by itself, even with a copy running to hand over to.
  {
    auto help = crvn::test::ChildProcess::start({programPath().string(), "--help"},
                                                {.outputFile = (home.path() / "help.txt").string()});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_NE(readFile(home.path() / "help.txt").find("Usage: corvanetv"), std::string::npos);
    EXPECT_EQ(readFile(log).find("Another launch of the program"), std::string::npos);
  }

  pid_t second = fork();
  if (second == 0) {
    execl(programPath().c_str(), "corvanetv", nullptr);
    _exit(127);
  }
  // A second launch that runs on its own does not outlive the case either.
  const std::unique_ptr<pid_t, std::function<void(pid_t*)>> secondEnds(&second, [](pid_t* pid) {
    if (*pid > 0 && kill(*pid, SIGKILL) == 0) waitpid(*pid, nullptr, 0);
  });
  int status = -1;
  for (int i = 0; i < 200 && second > 0; ++i) {
    if (waitpid(second, &status, WNOHANG) == second)
      second = -1;
    else
      std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(second < 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the second launch runs on its own";
  bool handedOver = false;
  for (int i = 0; i < 200 && !handedOver; ++i) {
    handedOver = readFile(log).find("Another launch of the program: show the running one") != std::string::npos;
    if (!handedOver) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(handedOver);
  // The second launch left the first one's log alone.
  EXPECT_FALSE(fs::exists(log.parent_path() / "corvanetv.log.1"));
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first program still runs";

  kill(first, SIGINT);
  for (int i = 0; i < 200 && first > 0; ++i) {
    if (waitpid(first, &status, WNOHANG) == first)
      first = -1;
    else
      std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// Also where the session has no runtime folder and another user of the
// computer has taken the socket's names in the shared temporary folder with a
// program that never answers: the launch is not held by it, runs, and says
// why; a later launch hands over to it. And where that user removes its
// folder after the first launch, so that a later launch could make the
// folder its own: that launch still finds the running program and hands over
// to it.
TEST(ProgramRunTest, ASecondLaunchHandsOverToTheRunningProgram) {
  enum class Shared { unused, otherUserSocket, otherUserFolderRemoved };
  const struct {
    const char* name;
    Shared shared;
  } cases[] = {
      {"private runtime folder", Shared::unused},
      {"another user's socket in the shared temporary folder", Shared::otherUserSocket},
      {"another user's folder in the shared temporary folder, removed after the first launch",
       Shared::otherUserFolderRemoved},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    crvn::test::TempHome home;
    crvn::test::TempDir shared;
    const EnvironmentVariableKept tmpdir("TMPDIR");
    std::vector<std::unique_ptr<crvn::test::OtherUserSocket>> others;
    std::string takenFolder;
    if (row.shared != Shared::unused) {
      if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
      fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
      setenv("TMPDIR", shared.path().c_str(), 1);
      const std::string uid = std::to_string(getuid());
      takenFolder = (shared.path() / ("corvanetv-" + uid)).string();
      fs::create_directory(takenFolder);
      fs::permissions(takenFolder, fs::perms::all);
      ASSERT_EQ(chown(takenFolder.c_str(), crvn::test::OtherUserSocket::kUser, crvn::test::OtherUserSocket::kUser), 0);
    }
    if (row.shared == Shared::otherUserSocket) {
      const std::string uid = std::to_string(getuid());
      for (const fs::path& name : {shared.path() / ("corvanetv-" + uid + ".socket"),
                                   fs::path(takenFolder) / ("corvanetv-" + uid + ".socket")}) {
        others.push_back(crvn::test::OtherUserSocket::listen(name, crvn::test::OtherUserSocket::Answer::never));
        if (!others.back()) GTEST_SKIP() << "needs root, to run a program of another user";
      }
    }
    if (row.shared == Shared::unused) usePrivateRuntimeFolder(home);
    std::function<void()> betweenLaunches;
    if (row.shared == Shared::otherUserFolderRemoved) betweenLaunches = [&] { fs::remove_all(takenFolder); };
    launchTwice(home, takenFolder.empty() ? std::nullopt : std::optional<std::string>(takenFolder),
                betweenLaunches);
  }
}

// Launches at the same moment (a double click on the launcher and more): one
// program runs, and every other launch shows it and ends.
TEST(ProgramRunTest, LaunchesAtTheSameMomentRunOneProgram) {
  crvn::test::TempHome home;
  usePrivateRuntimeFolder(home);
  crvn::test::Xvfb display(1280, 800);
  ASSERT_TRUE(display.running()) << display.error();
  std::vector<std::unique_ptr<crvn::test::ChildProcess>> launches;
  for (int i = 0; i < 3; ++i) {
    launches.push_back(crvn::test::ChildProcess::start({programPath().string()}, {}));
    ASSERT_TRUE(launches.back());
  }
  auto running = [&launches] {
    return std::count_if(launches.begin(), launches.end(),
                         [](const auto& launch) { return launch->isRunning(); });
  };
  for (int i = 0; i < 400 && running() > 1; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(running(), 1) << "programs run side by side";
  for (const auto& launch : launches) {
    if (!launch->isRunning()) {
      EXPECT_EQ(launch->waitForExit(0ms), 0);
    }
  }
  const fs::path log = home.path() / ".local/state/CorvaneTV" / "corvanetv.log";
  const std::string shown = "Another launch of the program: show the running one";
  auto handOvers = [&] {
    const std::string text = readFile(log);
    size_t count = 0;
    for (size_t at = text.find(shown); at != std::string::npos; at = text.find(shown, at + 1)) ++count;
    return count;
  };
  for (int i = 0; i < 200 && handOvers() < launches.size() - 1; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_GE(handOvers(), launches.size() - 1) << readFile(log);
  for (const auto& launch : launches) launch->stop();
}

TEST(ProgramRunTest, ThePopoverIsDrivenThroughAccessibility) {
  crvn::test::TempHome home;
  usePrivateRuntimeFolder(home);
  crvn::test::AccessibilitySession accessibility;
  if (!accessibility.error().empty()) GTEST_SKIP() << accessibility.error();
  crvn::test::Xvfb display(1280, 800);
  ASSERT_TRUE(display.running()) << display.error();
  auto program = crvn::test::ChildProcess::start(
      {programPath().string()},
      {.environment = accessibility.environment(), .outputFile = (home.path() / "out.txt").string()});
  ASSERT_TRUE(program);

  std::string report;
  EXPECT_EQ(
      accessibility.drive(
          "corvanetv",
          {"expect:push button:Start Mirroring", "expect:combo box:TV", "read:label:Status=Currently idle",
           "every-control-named", "expect:check box:Scale Display to Fit the TV Screen",
           "press:page tab:Play a File", "expect:push button:Choose a Movie File…",
           "expect:push button:Application menu", "press:page tab:Screen Mirroring",
           "expect:push button:Start Mirroring",
           // The application menu, a pop-up, is reached from its button.
           "press:push button:Application menu", "shown:menu item:About CorvaneTV",
           "shown:menu item:Check for Updates…", "shown:menu item:Submit diagnostic info",
           "press:menu item:About CorvaneTV", "shown:label:Rights notice", "absent:menu item:About CorvaneTV",
           "press:push button:Application menu", "press:menu item:Quit CorvaneTV"},
          home.path(), report),
      0)
      << report;
  // Quit, chosen in the menu, ends the program, once: the window going away
  // at the end is no close by the user.
  EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0) << readFile(home.path() / "out.txt");
  const std::string log = readFile(home.path() / ".local/state/CorvaneTV" / "corvanetv.log");
  EXPECT_EQ(log.find("The window was closed"), std::string::npos) << log;
  const size_t quits = log.find("User quits the app");
  ASSERT_NE(quits, std::string::npos) << log;
  EXPECT_EQ(log.find("User quits the app", quits + 1), std::string::npos) << log;
}

// Where the desktop has no tray, the window's close button (a window
// manager's close request) quits an idle program: it never runs on unseen.
TEST(ProgramRunTest, WithoutATrayTheWindowsCloseButtonQuits) {
  crvn::test::TempHome home;
  usePrivateRuntimeFolder(home);
  // No session bus: the program must not autolaunch one that outlives the test.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
  crvn::test::Xvfb display(1280, 800);
  ASSERT_TRUE(display.running()) << display.error();
  auto program = crvn::test::ChildProcess::start({programPath().string()},
                                                 {.outputFile = (home.path() / "out.txt").string()});
  ASSERT_TRUE(program);
  std::vector<uint32_t> windows;
  for (int i = 0; i < 400 && windows.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    windows = crvn::test::shownWindowsOf(program->pid(), "CorvaneTV");
  }
  ASSERT_EQ(windows.size(), 1u) << readFile(home.path() / "out.txt");
  ASSERT_TRUE(crvn::test::sendWindowManagerClose(windows[0]));
  EXPECT_EQ(program->waitForExit(std::chrono::seconds(20)), 0) << readFile(home.path() / "out.txt");
  const std::string log = readFile(home.path() / ".local/state/CorvaneTV" / "corvanetv.log");
  EXPECT_NE(log.find("The window was closed and there is no tray icon: quit"), std::string::npos);
  EXPECT_NE(log.find("User quits the app"), std::string::npos);
}

// --help and --version print and end the program; nothing starts, no log or
// settings folder is made.
TEST(ProgramRunTest, HelpAndVersionPrintAndStartNothing) {
  const struct {
    const char* option;
    const char* printed;
  } cases[] = {{"--help", "Usage: corvanetv"}, {"-h", "  -h, --help"}, {"--version", "CorvaneTV "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    crvn::test::TempHome home;
    usePrivateRuntimeFolder(home);
    const fs::path out = home.path() / "out.txt";
    auto program = crvn::test::ChildProcess::start({programPath().string(), c.option}, {.outputFile = out.string()});
    ASSERT_TRUE(program);
    const int status = program->waitForExit(std::chrono::seconds(20));
    program->stop();
    EXPECT_EQ(status, 0);
    EXPECT_NE(readFile(out).find(c.printed), std::string::npos) << readFile(out);
    EXPECT_FALSE(fs::exists(home.path() / ".local/state/CorvaneTV"));
    EXPECT_FALSE(fs::exists(home.path() / ".config/CorvaneTV"));
  }
}

// Standard output and error that nobody reads never end the program: a pipe
// whose reader went (as `corvanetv 2>&1 | head -1` leaves it) and descriptors
// a launcher closed. The program starts, writes its log and quits on Ctrl-C.
TEST(ProgramRunTest, StandardStreamsThatNobodyReadsNeverEndTheProgram) {
  const struct {
    const char* name;
    bool closed;  // else a pipe without a reader
  } cases[] = {{"a pipe whose reader went", false}, {"closed descriptors", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    crvn::test::TempHome home;
    usePrivateRuntimeFolder(home);
    // No session bus: the program must not autolaunch one that outlives the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanetv-test-bus", 1);
    crvn::test::Xvfb display(1280, 800);
    ASSERT_TRUE(display.running()) << display.error();
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(output[0]);
      if (c.closed) {
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
      } else {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
      }
      close(output[1]);
      execl(programPath().c_str(), "corvanetv", nullptr);
      _exit(127);
    }
    close(output[0]);
    close(output[1]);
    const fs::path log = home.path() / ".local/state/CorvaneTV" / "corvanetv.log";
    // Up once its windows exist; gone early when a write ended it.
    bool up = false, gone = false;
    int status = 0;
    for (int i = 0; i < 400 && !up && !gone; ++i) {
      std::this_thread::sleep_for(50ms);
      gone = waitpid(pid, &status, WNOHANG) == pid;
      const std::string text = readFile(log);
      up = text.find("Disable the system audio") != std::string::npos ||
           text.find("Enable the system audio") != std::string::npos;
    }
    EXPECT_FALSE(gone) << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                               : "exited");
    EXPECT_TRUE(up) << readFile(log);
    if (c.closed && !gone) {
      // Closed standard descriptors were opened on /dev/null: no file or
      // socket the program opened took their numbers.
      for (const char* fd : {"1", "2"}) {
        std::error_code error;
        const fs::path target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "fd" / fd, error);
        EXPECT_EQ(target, fs::path("/dev/null")) << "descriptor " << fd << ": " << error.message();
      }
    }
    if (!gone) {
      kill(pid, SIGINT);
      for (int i = 0; i < 400 && !gone; ++i) {
        gone = waitpid(pid, &status, WNOHANG) == pid;
        if (!gone) std::this_thread::sleep_for(50ms);
      }
      if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_NE(readFile(log).find("Stopping on signal 2"), std::string::npos);
    }
  }
}

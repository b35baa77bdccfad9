#pragma once

// A private Avahi daemon for one test: call after crvn::test::isolateNetwork().
// The calling thread moves into a new mount namespace with empty /run/dbus
// and /run/avahi-daemon, where a system bus and avahi-daemon (on loopback,
// IPv4) start; both are ended by pid with the object.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NetworkNamespace.h"
#include "tests/support/TempHome.h"

extern char** environ;

namespace crvn::test {

class AvahiSandbox {
 public:
  // The daemon works on these interfaces (a veth end of the test's namespace
  // besides loopback puts every service at two addresses); it caches at most
  // `cacheEntries` records an interface (0: the daemon's default).
  explicit AvahiSandbox(std::vector<std::string> interfaces = {"lo"}, int cacheEntries = 0)
      : interfaces_(std::move(interfaces)), cacheEntries_(cacheEntries) {
    error_ = start();
  }

  ~AvahiSandbox() {
    for (pid_t pid : publishers_) stop(pid);
    stop(avahiPid_);
    stop(busPid_);
  }
  AvahiSandbox(const AvahiSandbox&) = delete;
  AvahiSandbox& operator=(const AvahiSandbox&) = delete;

  // Why the sandbox could not be made, or empty.
  const std::string& error() const { return error_; }

  // Publishes a service with avahi-publish; the pid ends the publication.
  pid_t publish(const std::string& name, const std::string& type, int port,
                const std::vector<std::string>& txt = {}) {
    std::vector<std::string> argv = {"avahi-publish", "-s", name, type, std::to_string(port)};
    argv.insert(argv.end(), txt.begin(), txt.end());
    return spawnPublisher(std::move(argv));
  }

  // Publishes a service of another host: its name resolves to that address
  // ("tv2.local" at "127.0.0.2"), and the service resolves there.
  pid_t publishAt(const std::string& hostName, const std::string& address, const std::string& name,
                  const std::string& type, int port, const std::vector<std::string>& txt = {}) {
    if (publishAddress(hostName, address) <= 0) return -1;
    return publishOnHost(hostName, name, type, port, txt);
  }
  // Publishes a service of another host, which resolves only while that
  // host's address is published too.
  pid_t publishOnHost(const std::string& hostName, const std::string& name, const std::string& type, int port,
                      const std::vector<std::string>& txt = {}) {
    std::vector<std::string> argv = {"avahi-publish", "-s", "-H", hostName, name, type, std::to_string(port)};
    argv.insert(argv.end(), txt.begin(), txt.end());
    return spawnPublisher(std::move(argv));
  }
  pid_t publishAddress(const std::string& hostName, const std::string& address) {
    return spawnPublisher({"avahi-publish", "-a", "-R", hostName, address});
  }

  // Waits (real time, bounded) until a browse of the type lists the service
  // (a name without blanks or dots, which a browse shows escaped), so that a
  // search begun now finds it among the daemon's first answers.
  bool waitUntilBrowsed(const std::string& name, const std::string& type) {
    return waitForOutput("avahi-browse -pt " + type, ";" + name + ";" + type + ";");
  }
  // Waits (real time, bounded) until the host name resolves to the address.
  bool waitUntilResolved(const std::string& hostName, const std::string& address) {
    return waitForOutput("avahi-resolve -4 -n " + hostName, "\t" + address);
  }

  // Waits (real time, bounded) until a browser of this daemon resolves the
  // service to that address, as a program that starts now would: whether it
  // does. The daemon takes a publication some time after the call.
  bool waitUntilResolved(const std::string& name, const std::string& type, const std::string& address,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    const std::string command = "avahi-browse -rpt " + type + " 2>/dev/null";
    const std::string service = ";" + name + ";" + type + ";local;";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      bool resolved = false;
      if (FILE* browse = popen(command.c_str(), "r")) {
        char line[2048];
        while (fgets(line, sizeof line, browse)) {
          const std::string text(line);
          if (text.starts_with("=;") && text.find(service) != std::string::npos &&
              text.find(";" + address + ";") != std::string::npos)
            resolved = true;
        }
        pclose(browse);
      }
      if (resolved) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void unpublish(pid_t pid) {
    stop(pid);
    std::erase(publishers_, pid);
  }

  // Ends the daemon (publications made through it end too); the bus stays.
  void stopDaemon() {
    for (pid_t pid : publishers_) stop(pid);
    publishers_.clear();
    stop(avahiPid_);
    for (int i = 0; i < 200 && kill(avahiPid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    avahiPid_ = -1;
  }
  // Starts the daemon again; empty when it answers.
  std::string startDaemon() { return daemon(); }
  // Ends the system bus.
  void stopBus() {
    kill(busPid_, SIGKILL);  // the bus daemon may outlive a SIGTERM for a while
    std::remove("/run/dbus/system_bus_socket");
    for (int i = 0; i < 200 && kill(busPid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    busPid_ = -1;
  }

 private:
  pid_t spawnPublisher(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "avahi-publish", nullptr, nullptr, args.data(), environ) != 0) return -1;
    publishers_.push_back(pid);
    return pid;
  }

  // Runs the command (a shell line of plain words) until its output holds the text, at most 30 times.
  static bool waitForOutput(const std::string& command, const std::string& text) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      std::string output;
      if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[512];
        for (size_t read; (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, read);
        pclose(pipe);
      }
      if (output.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::string start() {
    if (unshare(CLONE_NEWNS) != 0) return "no mount namespace permitted";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "cannot make / private";
    for (const char* dir : {"/run/dbus", "/run/avahi-daemon"}) {
      mkdir(dir, 0755);
      if (mount("tmpfs", dir, "tmpfs", 0, nullptr) != 0) return std::string("cannot mount ") + dir;
    }
    FILE* bus = popen("dbus-daemon --system --fork --print-pid", "r");
    if (!bus) return "dbus-daemon did not start";
    char line[64] = {};
    if (fgets(line, sizeof line, bus)) busPid_ = std::atoi(line);
    pclose(bus);
    if (busPid_ <= 0) return "dbus-daemon did not start";
    return daemon();
  }

  std::string daemon() {
    std::remove("/run/avahi-daemon/pid");
    const std::string config = (dir_.path() / "avahi-daemon.conf").string();
    std::string allowed;
    for (const auto& name : interfaces_) allowed += (allowed.empty() ? "" : ",") + name;
    std::ofstream(config)
        << "[server]\nhost-name=crvn-cast-test\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" << allowed
        << "\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
        << (cacheEntries_ > 0 ? "cache-entries-max=" + std::to_string(cacheEntries_) + "\n" : "")
        << "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    if (runCommand({"avahi-daemon", "--no-drop-root", "--no-chroot", "-D", "-f", config}) != 0)
      return "avahi-daemon did not start";
    for (int i = 0; i < 100 && avahiPid_ <= 0; ++i) {
      std::ifstream("/run/avahi-daemon/pid") >> avahiPid_;
      if (avahiPid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (avahiPid_ <= 0) return "avahi-daemon wrote no pid";
    // The daemon answers on the bus once it has registered there.
    for (int i = 0; i < 100; ++i) {
      if (runCommand({"avahi-browse", "-at", "-p"}) == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "avahi-daemon does not answer";
  }

  static void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);  // not our child (a daemon): the call returns at once
  }

  std::vector<std::string> interfaces_;
  int cacheEntries_ = 0;
  TempDir dir_;
  std::string error_;
  pid_t busPid_ = -1;
  pid_t avahiPid_ = -1;
  std::vector<pid_t> publishers_;
};

}  // namespace crvn::test

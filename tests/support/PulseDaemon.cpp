#include "tests/support/PulseDaemon.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

PulseDaemon::PulseDaemon() {
  if (const char* server = getenv("PULSE_SERVER")) previousServer_ = server;
  chmod(dir_.path().c_str(), 0700);
  const std::string dir = dir_.path().string();
  ChildProcess::Options options;
  options.outputFile = dir + "/pulseaudio.log";
  options.environment = {{"HOME", dir}, {"XDG_RUNTIME_DIR", dir}, {"XDG_CONFIG_HOME", dir + "/config"}};
  process_ = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                  "--use-pid-file=no", "-L",
                                  "module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native", "-L",
                                  "module-always-sink"},
                                 options);
  if (!process_) {
    error_ = "cannot start pulseaudio";
    return;
  }
  setenv("PULSE_SERVER", serverAddress().c_str(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline && process_->isRunning()) {
    if (run({"pactl", "info"}) == 0) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "pulseaudio did not answer";
  stop();
}

PulseDaemon::~PulseDaemon() { stop(); }

std::string PulseDaemon::serverAddress() const { return "unix:" + (dir_.path() / "native").string(); }

int PulseDaemon::run(const std::vector<std::string>& argv) const { return runCommand(argv); }

std::unique_ptr<ChildProcess> PulseDaemon::startClient(const std::vector<std::string>& argv) const {
  ChildProcess::Options options;
  options.environment = {{"PULSE_SERVER", serverAddress()}};
  return ChildProcess::start(argv, options);
}

bool PulseDaemon::loadNullSink(const std::string& name, const std::string& description) const {
  return run({"pactl", "load-module", "module-null-sink", "sink_name=" + name,
              "sink_properties='device.description=\"" + description + "\"'"}) == 0;
}

bool PulseDaemon::setDefaultSink(const std::string& name) const {
  return run({"pactl", "set-default-sink", name}) == 0;
}

std::optional<std::string> PulseDaemon::defaultSink() const {
  const auto file = dir_.path() / "default-sink.txt";
  auto client = ChildProcess::start({"pactl", "get-default-sink"},
                                    ChildProcess::Options{{{"PULSE_SERVER", serverAddress()}}, file.string()});
  if (!client || client->waitForExit(std::chrono::seconds(10)) != 0) return std::nullopt;
  std::ifstream in(file);
  std::string name;
  std::getline(in, name);
  std::remove(file.c_str());
  return name;
}

void PulseDaemon::stop() {
  if (!process_) return;
  // A daemon that a test stopped ends as any other.
  kill(process_->pid(), SIGCONT);
  process_->stop();
  process_.reset();
  ready_ = false;
  if (previousServer_)
    setenv("PULSE_SERVER", previousServer_->c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

}  // namespace crvn::test

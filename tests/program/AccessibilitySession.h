#pragma once

// A private session bus with the AT-SPI bus on it, so that a program started
// with environment() exposes its windows to the AT-SPI driver of
// tests/peers; both are ended by pid with the object. Make it after the
// test's private runtime folder, where the AT-SPI bus puts its socket.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

class AccessibilitySession {
 public:
  AccessibilitySession() {
    if (access(kBusLauncher, X_OK) != 0) {
      error_ = "at-spi2-core is not installed";
      return;
    }
    // The bus's address comes on descriptor 3.
    int addressPipe[2];
    if (pipe(addressPipe) != 0) {
      error_ = "no pipe";
      return;
    }
    bus_ = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, {.fd3 = addressPipe[1]});
    close(addressPipe[1]);
    std::string address;
    char c;
    while (bus_ && read(addressPipe[0], &c, 1) == 1 && c != '\n') address += c;
    close(addressPipe[0]);
    if (address.empty()) {
      error_ = "the session bus did not start";
      return;
    }
    environment_ = {{"DBUS_SESSION_BUS_ADDRESS", address},
                    {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                    {"QT_ACCESSIBILITY", "1"}};
    atspi_ = ChildProcess::start({kBusLauncher, "--launch-immediately"}, {.environment = environment_});
    if (!atspi_) {
      error_ = "at-spi-bus-launcher did not start";
      return;
    }
    // Programs and the driver find the AT-SPI bus only once the launcher
    // answers on the session bus.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (runCommand({"env", "DBUS_SESSION_BUS_ADDRESS=" + address, "dbus-send", "--session", "--dest=org.a11y.Bus",
                      "--print-reply", "/org/a11y/bus", "org.a11y.Bus.GetAddress"}) == 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the AT-SPI bus does not answer";
  }
  ~AccessibilitySession() {
    if (atspi_) atspi_->stop();
    if (bus_) bus_->stop();
  }
  AccessibilitySession(const AccessibilitySession&) = delete;
  AccessibilitySession& operator=(const AccessibilitySession&) = delete;

  // Why the session could not be made, or empty.
  const std::string& error() const { return error_; }
  const std::map<std::string, std::string>& environment() const { return environment_; }

  // Starts the driver's steps against the application; its report goes to
  // `output` as it runs, a line for each step that passed. End it with
  // finishDriving().
  std::unique_ptr<ChildProcess> startDriving(const std::string& application, const std::vector<std::string>& steps,
                                             const std::filesystem::path& output) const {
    const char* source = getenv("CRVN_SOURCE_DIR");
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(source ? source : ".") + "/tests/peers/atspi_driver.py", application};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return ChildProcess::start(argv, {.environment = environment_, .outputFile = output.string()});
  }
  // Waits (at most `limit`) until the driver ends; its exit status (0: every
  // step passed), its report in `report`.
  static int finishDriving(ChildProcess* run, const std::filesystem::path& output, std::string& report,
                           std::chrono::seconds limit = std::chrono::seconds(90)) {
    const int status = run ? run->waitForExit(limit) : -1;
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    report = text.str();
    return status;
  }
  // Runs the driver's steps against the application (at most `limit`); its
  // exit status (0: every step passed), its report in `report`.
  int drive(const std::string& application, const std::vector<std::string>& steps, const std::filesystem::path& scratch,
            std::string& report, std::chrono::seconds limit = std::chrono::seconds(90)) const {
    const auto output = scratch / "driver.txt";
    auto run = startDriving(application, steps, output);
    return finishDriving(run.get(), output, report, limit);
  }

 private:
  static constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
  std::string error_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> atspi_;
};

}  // namespace crvn::test

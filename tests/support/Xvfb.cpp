#include "tests/support/Xvfb.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/support/NetworkNamespace.h"

namespace crvn::test {

namespace {
constexpr int kStartTimeoutMs = 10000;
}

Xvfb::Xvfb(uint32_t width, uint32_t height, uint32_t depth) {
  if (const char* display = getenv("DISPLAY")) previousDisplay_ = display;
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  ChildProcess::Options options;
  options.outputFile = (dir_.path() / "xvfb.log").string();
  options.fd3 = fds[1];
  // -displayfd: the server picks a free display number and writes it to fd 3.
  process_ =
      ChildProcess::start({"Xvfb", "-displayfd", "3", "-screen", "0",
                           std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
                           "-nolisten", "tcp", "-noreset"},
                          options);
  close(fds[1]);
  if (!process_) {
    close(fds[0]);
    error_ = "cannot start Xvfb";
    return;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not report its display";
    process_->stop();
    process_.reset();
    return;
  }
  display_ = std::atoi(number.c_str());
  setenv("DISPLAY", displayName().c_str(), 1);
}

Xvfb::~Xvfb() { stop(); }

std::string Xvfb::displayName() const { return ":" + std::to_string(display_); }

bool Xvfb::setRootColor(const std::string& colour) const {
  return running() && runCommand({"xsetroot", "-display", displayName(), "-solid", colour}) == 0;
}

void Xvfb::stop() {
  if (!process_) return;
  process_->stop();
  process_.reset();
  if (previousDisplay_)
    setenv("DISPLAY", previousDisplay_->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace crvn::test

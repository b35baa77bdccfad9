#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace crvn::test {

// A program started by a test without a shell, ended by its pid.
class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment{};  // added to (or replacing in) this process's
    std::string outputFile{};  // standard output and error; empty: /dev/null
    int fd3 = -1;              // given to the child as its descriptor 3
  };

  // None when the program cannot be found or started.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool isRunning();
  // Waits until the child exits by itself, at most `timeout`; its exit
  // status, or -1 (still running or killed).
  int waitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, SIGKILL after the grace time, then reaps it. Idempotent.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace crvn::test

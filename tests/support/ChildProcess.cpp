#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace crvn::test {

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return nullptr;
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals) environment[std::string(*entry, size_t(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : options.environment) environment[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string output = options.outputFile.empty() ? "/dev/null" : options.outputFile;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.fd3, 3);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::isRunning() { return waitForExit(std::chrono::milliseconds(0)) == -1 && !reaped_; }

int ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (reaped_) return status_;
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd >= 0) {
    pollfd wait{pidFd, POLLIN, 0};
    while (poll(&wait, 1, int(timeout.count())) < 0 && errno == EINTR) {
    }
    close(pidFd);
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return reaped_ ? status_ : -1;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (reaped_) return;
  kill(pid_, SIGTERM);
  if (waitForExit(grace) == -1 && !reaped_) {
    kill(pid_, SIGKILL);
    waitForExit(std::chrono::seconds(5));
  }
}

}  // namespace crvn::test

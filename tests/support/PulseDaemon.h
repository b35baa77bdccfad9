#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// A private PulseAudio server (started as root works) with its own runtime
// folder and socket, made the server of this process ($PULSE_SERVER) while
// it lives; the previous value comes back afterwards.
class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  bool running() const { return process_ != nullptr && ready_; }
  const std::string& error() const { return error_; }
  // "unix:/…/native"
  std::string serverAddress() const;
  // The daemon's process (to stop it with SIGSTOP, as a server that hangs).
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  // Runs a client tool (pactl, paplay …) against this server and waits for
  // it (at most ten seconds); its exit status, or -1.
  int run(const std::vector<std::string>& argv) const;
  // Starts a client tool that runs on (paplay of a long file); ended by the
  // returned object.
  std::unique_ptr<ChildProcess> startClient(const std::vector<std::string>& argv) const;
  // Loads a null sink (a stand-in for the user's speakers) and answers true
  // on success.
  bool loadNullSink(const std::string& name, const std::string& description) const;
  bool setDefaultSink(const std::string& name) const;
  // The server's default sink, by its name; none on failure.
  std::optional<std::string> defaultSink() const;

  void stop();

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
  std::string error_;
  std::optional<std::string> previousServer_;
};

}  // namespace crvn::test

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace crvn::test {

// Moves the calling thread into a fresh network namespace holding only
// loopback, and brings loopback up. Threads and child processes it creates
// afterwards share that namespace. Call it first in a test, before anything
// opens sockets or starts threads. False when not permitted: skip the test.
// Only the first call of a process makes a namespace; later calls (on the
// same thread) keep it, and each test removes what it added there.
bool isolateNetwork();

// Runs a program (searched in PATH and the sbin folders) without a shell and
// waits for it, killing it after a minute (on a loaded machine an ffmpeg
// encode that takes a second may take ten). Its exit status, or -1 when it
// could not run, was killed or timed out.
int runCommand(const std::vector<std::string>& argv);

// A veth pair in the current namespace: the address ("10.77.0.1/24") goes on
// the first end, both ends are brought up, and with a gateway a default route
// through the first end is added. Removed again with the object.
class VethPair {
 public:
  VethPair(std::string name, std::string peer, const std::string& addressWithPrefix = {},
           const std::optional<std::string>& defaultGateway = std::nullopt);
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  // True when every step succeeded.
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  const std::string& peer() const { return peer_; }

 private:
  std::string name_;
  std::string peer_;
  bool created_ = false;
  bool ok_ = false;
};

}  // namespace crvn::test

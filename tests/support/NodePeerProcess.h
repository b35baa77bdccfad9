#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"

namespace crvn::test {

// A stand-in of tests/peers written for Node, as a child process: commands go
// to its standard input and events come from its standard output, one JSON
// object a line. Stopping it (SIGTERM, then waiting for it) is the destructor's.
class NodePeerProcess {
 public:
  NodePeerProcess() = default;
  ~NodePeerProcess();
  NodePeerProcess(const NodePeerProcess&) = delete;
  NodePeerProcess& operator=(const NodePeerProcess&) = delete;

  static std::filesystem::path peersDir();
  // Why a stand-in using that npm module cannot run here (no node, no
  // openssl for its certificate, no module installed), or empty.
  static std::string unavailableReason(const std::string& npmModule);

  // Runs `node <script> <args...>`, the script named from tests/peers; in
  // that network namespace (`ip netns exec`) when one is named.
  bool start(const std::string& script, const std::vector<std::string>& args, const std::string& netns = {});
  void send(const Value& command);
  // Waits (real time, bounded) for an event that matches; the events seen so
  // far count too. The predicate may call events().
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& match, Duration timeout);
  // The events whose "event" is that kind, in arrival order.
  std::vector<Value> events(const std::string& kind) const;

 private:
  void readLoop();

  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  // Recursive: a waitFor() predicate may read events().
  mutable std::recursive_mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Value> events_;
};

}  // namespace crvn::test

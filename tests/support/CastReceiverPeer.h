#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"
#include "tests/support/NodePeerProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// The Cast receiver stand-in of tests/peers/cast (Node, npm castv2) as a
// child process: a certificate made for the test, events read from its
// standard output, commands written to its standard input.
class CastReceiverPeer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    std::string appId{};
    std::string name = "Test TV";
    std::string uuid = "0123456789abcdef0123456789abcdef";
    bool autoLaunch = true;
    std::string loadState = "PLAYING";
    // A Cast device of another maker than Google is a "CAST" device.
    std::string manufacturer = "Google Inc.";
    // Listens on every address of the test's namespace instead of `host`
    // alone, as a television on two networks does; it still fetches from `host`.
    bool everyAddress = false;
    // Runs in that network namespace (a peer's, where `host` is), not the test's.
    std::string netns{};
  };

  explicit CastReceiverPeer(Options options);
  ~CastReceiverPeer();
  CastReceiverPeer(const CastReceiverPeer&) = delete;
  CastReceiverPeer& operator=(const CastReceiverPeer&) = delete;

  // Why the stand-in cannot run here (no node, no npm modules), or empty.
  static std::string unavailableReason();
  // Its Cast port takes connections and its description answers.
  bool ready() const { return ready_; }

  void command(const Value& command);
  // Sends the command and waits (real time, bounded) until the stand-in has
  // done it: its own "done", not that of an earlier command of the same name.
  bool doCommand(const Value& command);
  // Waits (real time, bounded) for an event that matches; the events seen so
  // far count too. The predicate may call messages().
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& match,
                               Duration timeout = std::chrono::seconds(10));
  // How many events of that kind ("http", "connect", ...) came so far.
  size_t eventCount(const std::string& event) const;
  // Every event of that kind so far, in order.
  std::vector<Value> events(const std::string& event) const;
  // Every "message" event so far, in order.
  std::vector<Value> messages() const;
  // The "message" events on a namespace whose payload has that "type".
  std::vector<Value> messagesOfType(const std::string& ns, const std::string& type) const;

 private:
  TempDir dir_;
  NodePeerProcess process_;
  bool ready_ = false;
};

// A predicate for waitFor(): a message on the namespace with that JSON "type".
std::function<bool(const Value&)> castMessage(const std::string& ns, const std::string& type);

}  // namespace crvn::test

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

// The webOS television stand-in of tests/peers/webos (Node, npm ws) as a
// child process, with a certificate made for it: events are read from its
// standard output, commands written to its standard input. It also plays the
// receiver application that a launch starts.
class WebOSTVPeer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t port = 3001;
    std::string pin = "1234";
    double osVersion = 4.0;
    std::vector<std::string> apps{};
    // An existing certificate and key, or empty: a new pair is made.
    std::string cert{}, key{};
    // Client keys it takes without a PIN.
    std::vector<std::string> keys{};
    // With a uuid it answers the webOS search (port 1900) and serves its
    // description on descPort.
    std::string uuid{};
    uint16_t descPort = 3000;
    // A network namespace to run in (`ip netns exec`), or none.
    std::string netns{};
  };

  explicit WebOSTVPeer(Options options);
  ~WebOSTVPeer();
  WebOSTVPeer(const WebOSTVPeer&) = delete;
  WebOSTVPeer& operator=(const WebOSTVPeer&) = delete;

  static std::string unavailableReason();
  // Makes a self-signed certificate and key in the folder; false on failure.
  static bool makeCertificate(const std::string& cert, const std::string& key);
  bool ready() const { return ready_; }
  void command(const Value& command);
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& match,
                               Duration timeout = std::chrono::seconds(10));
  size_t eventCount(const std::string& event) const;
  std::vector<Value> events(const std::string& event) const;

 private:
  TempDir dir_;
  NodePeerProcess process_;
  bool ready_ = false;
};

}  // namespace crvn::test

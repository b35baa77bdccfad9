#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/values/Value.h"
#include "tests/support/NodePeerProcess.h"
#include "tests/support/TempHome.h"

namespace crvn::test {

// The relay service stand-in of tests/peers/relay (Node, npm ws) as a child
// process: a TLS websocket on 127.0.0.1 with a certificate made for the test
// (its own CA, trusted through caFile()), events read from its standard
// output, commands written to its standard input.
class RelayServicePeer {
 public:
  explicit RelayServicePeer(const Dict& playerProperties);
  ~RelayServicePeer();
  RelayServicePeer(const RelayServicePeer&) = delete;
  RelayServicePeer& operator=(const RelayServicePeer&) = delete;

  // Why the stand-in cannot run here, or empty.
  static std::string unavailableReason();
  bool ready() const { return port_ != 0; }
  std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string caFile() const { return (dir_.path() / "cert.pem").string(); }
  // The decoded stream pieces the player received, in arrival order.
  std::filesystem::path streamFile() const { return dir_.path() / "stream.bin"; }

  void command(const std::string& cmd, const Dict& extra = {});
  // Waits (real time, bounded) for an event that matches; earlier events count too.
  std::optional<Value> waitFor(const std::function<bool(const Value&)>& match,
                               Duration timeout = std::chrono::seconds(15));
  std::vector<Value> events(const std::string& kind) const;

 private:
  TempDir dir_;
  NodePeerProcess process_;
  int port_ = 0;
};

// A predicate for waitFor(): an event of that kind.
std::function<bool(const Value&)> relayEvent(const std::string& kind);

}  // namespace crvn::test
